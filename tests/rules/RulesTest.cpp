// The rights table and the limits, read by the client and by the server: both must answer alike, and the
// texts built from the limits must read as the service and its clients have always written them.
#include "ApiError.h"
#include "DropRoutes.h"
#include "HandshakeRoutes.h"
#include "InviteRoutes.h"
#include "MessageRoutes.h"
#include "Permissions.h"
#include "mpCryptFactory.h"
#include "mpDrop.h"
#include "mpPermissions.h"
#include "rules/Limits.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using mosspost::server::ApiError;
using mosspost::server::Permissions;

// The table as the protocol states it: per type, the roles 0 to 3 that may read, add or delete.
struct Row {
    // The type may lie outside 0 to 4. The rows for 7 and -1 grant read and add to no role.
    int type;
    const char* read;
    const char* add;
    const char* del;
};

// Every row is checked against roles -1 to 5, which covers roles below, inside and above 1 to 3.
// For each role, the client's TDropPermissions and the server's Permissions must both give the
// answer the table states.
TEST(Rules, ClientAndServerGrantTheSameRightsForEveryTypeAndRole) {
    // '1' at position r: role r has the right. Any role outside 1 to 3 acts as role 0.
    const Row rows[] = {{0, "1111", "1111", "0001"}, {1, "1111", "0011", "0001"}, {2, "1111", "1111", "0001"},
                        {3, "0111", "0011", "0001"}, {4, "0111", "0011", "0001"}, {7, "0000", "0000", "0001"},
                        {-1, "0000", "0000", "0001"}};
    for (const Row& row : rows) {
        for (int role = -1; role <= 5; ++role) {
            // A role is mapped to its column in the strings: role 2 reads position 2, while roles
            // -1, 0, 4 and 5 all read position 0.
            const int column = role >= 1 && role <= 3 ? role : 0;
            const bool read = row.read[column] == '1', add = row.add[column] == '1';
            const bool del = row.del[column] == '1';
            const TDropPermissions client(role, row.type);
            const std::string at = "type " + std::to_string(row.type) + ", role " + std::to_string(role);
            EXPECT_EQ(client.canReadDrop(), read) << at;
            EXPECT_EQ(client.canReadMessages(), read) << at;
            EXPECT_EQ(client.canAddMessages(), add) << at;
            // Deleting is compared with Permissions::isOwner(role), which takes no type. This
            // works only because every row's delete string is "0001": only role 3 may delete,
            // whatever the type.
            EXPECT_EQ(client.canDeleteDrop(), del) << at;
            EXPECT_EQ(Permissions::canRead(row.type, role), read) << at;
            EXPECT_EQ(Permissions::canAddMessages(row.type, role), add) << at;
            EXPECT_EQ(Permissions::isOwner(role), del) << at;
        }
    }
}

// Known numbers must give their fixed names. The out-of-range numbers 7 and -1 for types, and 10
// for cryptors, must give "UNKNOWN".
TEST(Rules, NumbersKeepTheirNamesAndUnknownOnesStayUnknown) {
    struct Case {
        std::string shown;
        std::string expected;
    };
    const Case cases[] = {{TMosspostBean::typeNameOf(0), "PUBLIC BULLETIN"},
                          {TMosspostBean::typeNameOf(4), "PRIVATE SECURE DROP"},
                          {TMosspostBean::typeNameOf(7), "UNKNOWN"},
                          {TMosspostBean::typeNameOf(-1), "UNKNOWN"},
                          {TCryptorDescription::nameOf(1), "Rotorix Preferred"},
                          {TCryptorDescription::nameOf(9), "Twofish"},
                          {TCryptorDescription::nameOf(10), "UNKNOWN"}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.shown, c.expected);
    }
}

// Runs one server-side parse. It turns an ApiError into "<status> <message>", for example "400 ttl
// must be between 1 and 365", and returns "accepted" when nothing is thrown. Any other exception
// passes through and fails the test.
std::string refusal(const std::function<void()>& read) {
    try {
        read();
    } catch (const ApiError& e) {
        return std::to_string(e.status()) + " " + e.what();
    }
    return "accepted";
}

std::string newDrop(const std::string& alias, int type, int ttl, int maxMsg) {
    // The dropID is fixed and the other members are spliced into the JSON text as given, so only
    // the value under test changes from case to case.
    const std::string body = R"({"dropID":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0","alias":")" + alias +
                             R"(","type":)" + std::to_string(type) + R"(,"ttl":)" + std::to_string(ttl) +
                             R"(,"maxMsg":)" + std::to_string(maxMsg) + "}";
    return refusal([&] { mosspost::server::DropRoutes::readNewDrop(body); });
}

std::string invite(int validHours) {
    // The body holds an invite with an empty comKey and role 1, so only "valid" varies.
    const std::string body =
        R"({"dropID":"d","pass":"p","comKey":"","valid":)" + std::to_string(validHours) + R"(,"role":1})";
    return refusal([&] { mosspost::server::InviteRoutes::readOffer(body); });
}

TEST(Rules, TextsBuiltFromTheLimitsReadAsBefore) {
    namespace rules = mosspost::rules;
    struct Case {
        std::string built;
        std::string expected;
    };
    // Each string is one unit past its limit, so it must be refused while the limit itself still
    // passes.
    const std::string longAlias(rules::kMaxAliasChars + 1, 'a');
    const std::string longId(rules::kMaxIdBytes + 1, 'a');
    // Each case pairs a text built from a limit with the text it must read as. The drop and invite
    // cases probe one past each bound: type 5, ttl 366, maxMsg 1001 and valid 8761 are refused,
    // while valid 8760 and the all-in-range drop are accepted.
    const Case cases[] = {{rules::sizeText(rules::kMaxBodyBytes), "1 MiB"},
                          {rules::sizeText(8 * rules::kMiB), "8 MiB"},
                          {rules::sizeText(rules::kMaxSearchBytes), "400 bytes"},
                          {newDrop("a", 5, 30, 100), "400 type must be between 0 and 4"},
                          {newDrop("a", 0, 366, 100), "400 ttl must be between 1 and 365"},
                          {newDrop("a", 0, 30, 1001), "400 maxMsg must be between 1 and 1000"},
                          {newDrop(longAlias, 0, 30, 100), "400 alias must be 1 to 100 characters"},
                          {newDrop("a", 0, 30, 100), "accepted"},
                          {invite(8761), "400 valid must be between 1 and 8760 hours"},
                          {invite(8760), "accepted"},
                          {refusal([&] {
                               // A dropID one byte past kMaxIdBytes must be refused with 413, not
                               // 400, and the message must name the member and the byte limit.
                               mosspost::server::MessageRoutes::readMessage(
                                   R"({"dropID":")" + longId +
                                   R"(","author":"","message":"","msgBlobType":"","msgBlob":""})");
                           }),
                           "413 member \"dropID\" is longer than 64 bytes"}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.built, c.expected);
    }
}

} // namespace
