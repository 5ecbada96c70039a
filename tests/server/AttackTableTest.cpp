// Hostile requests, one per row, each with the reply it must get; after every row the server still serves.
#include "RawExchange.h"
#include "ServiceFixture.h"

#include <functional>
#include <set>

namespace mosspost::test {
namespace {

using nlohmann::json;

// What a row's request got back: the HTTP status, the JSON body and the headers (names in lower case).
struct Outcome {
    int status = 0;
    json body;
    // Only replies taken from a raw exchange fill the headers.
    std::map<std::string, std::string> headers;
};

struct Row {
    std::string label;
    // Sends the row's request. It runs only when the test reaches this row, so rows run in the
    // order they were listed.
    std::function<Outcome()> send;
    // Any of these statuses passes. Rows that allow more than one status set code to -1.
    std::set<int> statuses;
    int code;             // the reply's "code"; -1 where several replies are right
    std::string resource; // the error reply's "message"; empty when the reply is no error reply
    std::function<void(const Outcome&)> check = nullptr;
};

std::string allowOf(const Outcome& o) {
    return o.headers.count("allow") != 0 ? o.headers.at("allow") : "";
}

// An Answer keeps no headers, so rows whose check reads Allow must use raw().
Outcome of(const Answer& a) {
    return {a.status, a.body, {}};
}

Outcome of(const ExchangeReply& r) {
    return {r.status, r.json(), r.headers};
}

// Writes depth openers and then depth closers, so nested(3, "[", "]") gives "[[[]]]". Reserving
// the total length first means the string is not reallocated for depths of 100,000.
std::string nested(std::size_t depth, const std::string& open, const std::string& close) {
    std::string out;
    out.reserve(depth * (open.size() + close.size()));
    for (std::size_t i = 0; i < depth; ++i) {
        out += open;
    }
    for (std::size_t i = 0; i < depth; ++i) {
        out += close;
    }
    return out;
}

class AttackTableTest : public ServiceFixture {
protected:
    // When the base fixture skipped or failed, nothing else is created, and the test body sees
    // default members. The one message on the bulletin gives the before-and-after comparison
    // something real to compare.
    void SetUp() override {
        ServiceFixture::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        owner_ = api().enrol("Owner");
        stranger_ = api().enrol("Stranger");
        privateDrop_ = api().newDrop(owner_, 3);
        displayDrop_ = api().newDrop(owner_, 1);
        bulletin_ = api().newDrop(owner_, 0);
        // The per-fixture tag_ goes into these aliases, so a search for the tag and a wildcard can
        // match only the drop made here.
        percentDrop_ = api().newDrop(owner_, 0, tag_ + " 100% sure");
        underscoreDrop_ = api().newDrop(owner_, 0, tag_ + " under_score");
        quoteDrop_ = api().newDrop(owner_, 0, tag_ + " O'Brien \"quoted\"");
        ASSERT_EQ(api().postMessage(owner_, bulletin_, "kept").status, 201);
        // There are two invites to the same private drop: one is spent on the lockout rows and the
        // other on the accept rows.
        lockedInvite_ = invite();
        usedInvite_ = invite();
        // This reply to a random GUID that names no drop is stored, so the private-drop row can
        // require a reply identical to the one for a drop that does not exist.
        missingDropBody_ = api().getDrop(stranger_, ApiClient::newGuid(), 5).body;
    }

    // Each invite uses kPass, role 2 and 24 hours. When the reply lacks "invID", the result is 0.
    long long invite() {
        const auto a = api().createInvite(owner_, privateDrop_, kPass, "key", 24, 2);
        EXPECT_EQ(a.status, 201);
        return a.body.value("invID", 0LL);
    }

    // The head stops before the blank line, so callers can add Content-Length or Transfer-Encoding
    // first and then the final "\r\n".
    std::string authHead(const std::string& requestLine, const Identity& who) const {
        return requestLine + " HTTP/1.1\r\nHost: 127.0.0.1\r\nclient_id: " + who.id +
               "\r\ndsToken: " + who.token + "\r\nContent-Type: application/json\r\n";
    }

    Outcome raw(const std::string& head, const std::string& piece = "", std::size_t pieces = 0,
                const std::string& tail = "") const {
        // Each call opens its own RawExchange on the test server's port.
        return of(RawExchange(server_->port()).exchange(head, piece, pieces, tail));
    }

    Outcome rx(const std::string& method, const std::string& resource, const std::string& body) const {
        // Requests to the cipher service go under /rxAPI/, with Content-Length taken from the body
        // as given.
        return raw(method + " /rxAPI/" + resource + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " +
                   "application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    Outcome post(const std::string& resource, const std::string& body, const Identity& who) {
        return of(api().send("POST", resource, body, ApiClient::auth(who)));
    }

    Outcome guess(long long invId, const std::string& pass) {
        return of(api().acceptInvite(stranger_, invId, pass));
    }

    std::vector<std::string> found(const Outcome& o) const {
        std::vector<std::string> ids;
        // The IDs are collected in reply order, so the search rows also check that exactly one
        // drop was found.
        for (const auto& d : o.body["drops"]) {
            ids.push_back(d["dropID"]);
        }
        return ids;
    }

    std::vector<Row> rows();

    static constexpr const char* kPass = "right pass";
    // The tag is "t" followed by the first eight characters of a fresh GUID, for example
    // "t3F9A0B1C".
    const std::string tag_ = "t" + ApiClient::newGuid().substr(0, 8);
    Identity owner_;
    Identity stranger_;
    std::string privateDrop_, displayDrop_, bulletin_;
    std::string percentDrop_, underscoreDrop_, quoteDrop_;
    long long lockedInvite_ = 0;
    long long usedInvite_ = 0;
    json missingDropBody_;
};

// The rows are built after SetUp, because their lambdas read the fixture's identities, drops and
// invites through this.
std::vector<Row> AttackTableTest::rows() {
    const httplib::Params readBulletin{{"dropid", bulletin_}, {"msgmax", "5"}};
    // The headers and query are captured by value, so every row keeps its own copies.
    const auto get = [this](const httplib::Headers& h, const httplib::Params& q) {
        return [this, h, q] { return of(api().send("GET", "Drop", "", h, q)); };
    };
    const auto search = [this](const std::string& text) {
        return [this, text] { return of(api().search(stranger_, text, true, true)); };
    };
    // maxMsg is spliced in as raw text, so values such as "1e999" or "4294967297" reach the
    // server's parser unchanged.
    const auto dropBody = [](const std::string& alias, const std::string& maxMsg) {
        return "{\"dropID\":\"" + ApiClient::newGuid() + "\",\"alias\":\"" + alias +
               "\",\"type\":0,\"ttl\":1,\"maxMsg\":" + maxMsg + "}";
    };
    const std::string mib(1024 * 1024, 'x');
    // The chunk size line "10000" is hexadecimal for 65,536, which matches the 0x10000 bytes that
    // follow.
    const std::string chunk64k = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
    const std::string messageHead = authHead("PUT /MosspostAPI/Message", owner_);

    std::vector<Row> rows{
        // Credentials.
        {"no token", get({{"client_id", owner_.id}}, readBulletin), {401}, 401, "Drop"},
        {"a wrong token",
         get({{"client_id", owner_.id}, {"dsToken", std::string(64, '0')}}, readBulletin),
         {401},
         401,
         "Drop"},
        {"another client's token",
         get({{"client_id", owner_.id}, {"dsToken", stranger_.token}}, readBulletin),
         {401},
         401,
         "Drop"},
        // A private drop does not exist for a non-member.
        {"a non-member reads a private drop",
         get(ApiClient::auth(stranger_), {{"dropid", privateDrop_}, {"msgmax", "5"}}),
         {404},
         404,
         "Drop",
         [this](const Outcome& o) { EXPECT_EQ(o.body, missingDropBody_); }},
        {"a non-member posts to a private drop",
         [this] { return of(api().postMessage(stranger_, privateDrop_, "x")); },
         {404},
         404,
         "Message"},
        // Roles.
        {"posting to a display drop without the role",
         [this] { return of(api().postMessage(stranger_, displayDrop_, "x")); },
         {403},
         403,
         "Message"},
        {"deleting without the role",
         [this] { return of(api().dropAction(stranger_, bulletin_, "DELETE")); },
         {403},
         403,
         "Drop"},
    };
    // Invite brute force: five wrong guesses are judged, then the invite is revoked for everyone.
    for (int i = 1; i <= 5; ++i) {
        // A wrong guess is refused in the body's code 403 while the HTTP status stays 200, so the
        // error-form checks for statuses from 400 do not apply.
        rows.push_back({"wrong invite password " + std::to_string(i),
                        [this, i] { return guess(lockedInvite_, "guess " + std::to_string(i)); },
                        {200},
                        403,
                        ""});
    }
    // These rows depend on the five guesses above having already run. The sixth guess and the
    // right password both get 410, and the stranger still cannot see the private drop.
    const std::vector<Row> more{
        {"a sixth wrong invite password", [this] { return guess(lockedInvite_, "guess 6"); }, {200}, 410, ""},
        {"the right invite password after the lockout",
         [this] { return guess(lockedInvite_, kPass); },
         {200},
         410,
         "",
         [this](const Outcome&) { EXPECT_EQ(api().getDrop(stranger_, privateDrop_, 0).status, 404); }},
        {"accepting an invite", [this] { return guess(usedInvite_, kPass); }, {200}, 200, ""},
        {"accepting the accepted invite again", [this] { return guess(usedInvite_, kPass); }, {200}, 410, ""},
        {"another client reusing the accepted invite",
         [this] { return of(api().acceptInvite(owner_, usedInvite_, kPass)); },
         {200},
         410,
         ""},
        // Wildcards and quotes are plain characters.
        {"% in a search",
         search(tag_ + " 100%"),
         {200},
         200,
         "",
         [this](const Outcome& o) { EXPECT_EQ(found(o), std::vector<std::string>{percentDrop_}); }},
        {"_ in a search",
         search(tag_ + " under_"),
         {200},
         200,
         "",
         [this](const Outcome& o) { EXPECT_EQ(found(o), std::vector<std::string>{underscoreDrop_}); }},
        {"a lone _ in a search",
         search("_"),
         {200},
         200,
         "",
         [this](const Outcome& o) { EXPECT_EQ(found(o), std::vector<std::string>{underscoreDrop_}); }},
        {"quotes in a search",
         search("O'Brien \""),
         {200},
         200,
         "",
         [this](const Outcome& o) { EXPECT_EQ(found(o), std::vector<std::string>{quoteDrop_}); }},
        {"quotes and wildcards in an alias",
         [this] {
             // The alias mixes quotes, SQL text and LIKE wildcards. It must be stored as it stands
             // and then found exactly once by searching for it.
             return of(api().createDrop(owner_, ApiClient::newGuid(), "'); DROP TABLE drops; --\"%_", 0));
         },
         {201},
         201,
         "",
         [this](const Outcome&) {
             const auto hits = api().search(owner_, "DROP TABLE drops; --\"%_", true, false);
             // An ASSERT failure inside this lambda leaves only the lambda; the loop over the rows
             // goes on.
             ASSERT_EQ(hits.body["drops"].size(), 1u);
             EXPECT_EQ(hits.body["drops"][0]["alias"], "'); DROP TABLE drops; --\"%_");
         }},
        // Oversized bodies, declared and chunked.
        {"an oversized plain body",
         [=, this] {
             // The request declares 1,048,577 bytes, which is the 1 MiB piece sent once plus the
             // one-byte tail "x".
             return raw(messageHead + "Content-Length: " + std::to_string(mib.size() + 1) + "\r\n\r\n", mib,
                        1, "x");
         },
         {413},
         413,
         "Message"},
        {"an oversized chunked body",
         [=, this] {
             // 32 chunks of 65,536 bytes make 2 MiB, sent with no declared length.
             return raw(messageHead + "Transfer-Encoding: chunked\r\n\r\n", chunk64k, 32, "0\r\n\r\n");
         },
         {413},
         413,
         "Message"},
        {"an oversized chunked cipher body",
         [=, this] {
             // 144 chunks of 65,536 bytes send 9 MiB to the cipher service.
             return raw(
                 "POST /rxAPI/Encrypt HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 "Transfer-Encoding: chunked\r\n\r\n",
                 chunk64k, 9 * 16, "0\r\n\r\n");
         },
         {413},
         413,
         "Encrypt"},
        // Deep nesting.
        {"JSON arrays nested 100,000 deep",
         [=, this] { return post("Drop", nested(100000, "[", "]"), owner_); },
         {400},
         400,
         "Drop"},
        {"JSON objects nested 100,000 deep",
         [=, this] { return post("Drop", nested(100000, "{\"a\":", "}"), owner_); },
         {400},
         400,
         "Drop"},
        {"JSON nested 100,000 deep to the cipher service",
         [=, this] { return rx("POST", "Encrypt", "{\"key\":" + nested(100000, "[", "]") + "}"); },
         {400},
         400,
         "Encrypt"},
        // Text that is no UTF-8, or holds NUL.
        {"invalid UTF-8 in an alias",
         [=, this] { return post("Drop", dropBody("\xff\xfe", "1"), owner_); },
         {400},
         400,
         "Drop"},
        {"invalid UTF-8 in a search", search("\xc3\x28"), {400}, 400, "DropSearch"},
        {"invalid UTF-8 in a client name",
         [this] {
             // The client name ends in the byte 0xff, which is not valid UTF-8, and it must be
             // refused with 400.
             return of(api().send("GET", "Register", "", {}, {{"client_name", "a\xff"}}));
         },
         {400},
         400,
         "Register"},
        {"invalid UTF-8 in a login client id",
         [this] {
             // The client_id header holds percent escapes of bytes that are not UTF-8. The reply
             // expected is 404, as for an unknown client, not 400.
             return of(api().send("GET", "Login", "", {{"client_id", "%ff%fe"}}));
         },
         {404},
         404,
         "Login"},
        {"NUL in a message",
         [this] {
             return of(api().send("PUT", "Message",
                                  "{\"dropID\":\"" + bulletin_ +
                                      "\",\"author\":\"a\",\"message\":\"a\\u0000b\",\"msgBlobType\":\"\","
                                      "\"msgBlob\":\"\"}",
                                  ApiClient::auth(owner_)));
         },
         {400},
         400,
         "Message"},
        {"NUL in a drop id",
         get(ApiClient::auth(owner_), {{"dropid", bulletin_ + std::string(1, '\0')}, {"msgmax", "1"}}),
         {404},
         404,
         "Drop"},
        // Numbers out of range.
        {"a number beyond the double range",
         [=, this] { return post("Drop", dropBody("x", "1e999"), owner_); },
         {400},
         400,
         "Drop"},
        {"an integer beyond 32 bits",
         [=, this] { return post("Drop", dropBody("x", "4294967297"), owner_); },
         {400},
         400,
         "Drop"},
        {"an integer beyond 64 bits",
         [=, this] { return post("Drop", dropBody("x", "18446744073709551616"), owner_); },
         {400},
         400,
         "Drop"},
        {"an invite number beyond the double range",
         [this] {
             return of(
                 api().send("PUT", "Invite", "{\"invID\":1e999,\"pass\":\"p\"}", ApiClient::auth(owner_)));
         },
         {400},
         400,
         "Invite"},
        {"msgmax beyond 32 bits",
         get(ApiClient::auth(owner_), {{"dropid", bulletin_}, {"msgmax", "99999999999"}}),
         {400},
         400,
         "Drop"},
        {"a negative msgmax",
         get(ApiClient::auth(owner_), {{"dropid", bulletin_}, {"msgmax", "-5"}}),
         {200},
         200,
         "",
         [](const Outcome& o) { EXPECT_EQ(o.body["mosspostData"]["messages"], json::array()); }},
        {"a key beyond the double range to Encrypt",
         [this] { return rx("POST", "Encrypt", "{\"key\":1e999}"); },
         {400},
         400,
         "Encrypt"},
        {"a key beyond the double range to Decrypt",
         [this] { return rx("POST", "Decrypt", "{\"key\":1e999}"); },
         {400},
         400,
         "Decrypt"},
        {"a key beyond the double range to Key",
         [this] { return rx("PUT", "Key", "{\"key\":-1e999}"); },
         {400},
         400,
         "Key"},
        // Headers and methods.
        {"a 1 MB header",
         [=, this] {
             // The header value is 1 MiB with no line break. A refusal with 400 or with 431 both
             // pass, so the code is not checked.
             return raw("GET /MosspostAPI/Version HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: ", mib, 1,
                        "\r\n\r\n");
         },
         {400, 431},
         -1,
         ""},
        {"an unknown method on a resource",
         [this] {
             return raw("PATCH /MosspostAPI/Drop HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
         },
         {405},
         405,
         "Drop",
         [](const Outcome& o) {
             // The Allow header must list every method the Drop resource takes.
             for (const char* method : {"GET", "POST", "DELETE"}) {
                 EXPECT_NE(allowOf(o).find(method), std::string::npos) << allowOf(o);
             }
         }},
        {"a wrong method on a resource",
         [this] { return raw("GET /MosspostAPI/Invite HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); },
         {405},
         405,
         "Invite",
         [](const Outcome& o) {
             EXPECT_NE(allowOf(o).find("POST"), std::string::npos) << allowOf(o);
             EXPECT_NE(allowOf(o).find("PUT"), std::string::npos) << allowOf(o);
         }},
        {"a made-up method",
         [this] {
             // How an unknown method word is refused is left open: 400, 405 and 501 all pass.
             return raw("BREW /MosspostAPI/Drop HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
         },
         {400, 405, 501},
         -1,
         ""},
        {"an unknown resource",
         [this] { return of(api().send("GET", "NoSuchThing")); },
         {404},
         404,
         "NoSuchThing"},
        {"a path outside the services",
         [this] { return raw("GET /etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); },
         {404},
         404,
         ""},
        {"a path climbing out",
         [this] { return raw("GET /MosspostAPI/../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n"); },
         {400, 404},
         -1,
         ""},
    };
    // The rows from more are appended after the credential and role rows, keeping the order the
    // invite rows need.
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

// For each row, the bulletin's messages are read first and the request is sent. Then come the
// status set, the error form for refusals, the expected code and message, and the row's own check.
// Last, an ordinary read must still answer 200 with unchanged messages.
TEST_P(AttackTableTest, EveryHostileRequestGetsItsReplyAndTheServerServesOn) {
    const auto stored = [this] {
        return api().getDrop(owner_, bulletin_, 5).body["mosspostData"]["messages"];
    };
    for (const auto& row : rows()) {
        SCOPED_TRACE(row.label);
        const json before = stored();
        const Outcome o = row.send();
        // A body that is not an object is swapped for an empty object, because json::value()
        // throws on anything else.
        const json& body = o.body.is_object() ? o.body : json::object();
        EXPECT_EQ(row.statuses.count(o.status), 1u) << "HTTP " << o.status << " " << o.body.dump();
        if (o.status >= 400) {
            // Every refusal is the service's JSON error form.
            EXPECT_TRUE(o.body.is_object()) << "HTTP " << o.status;
            // For every refusal, the body's "code" must equal the HTTP status.
            EXPECT_EQ(body.value("code", -1), o.status);
            EXPECT_TRUE(body.contains("message") && body["message"].is_string());
            EXPECT_TRUE(body.contains("errorMsg") && body["errorMsg"].is_string());
        }
        if (row.code != -1) {
            EXPECT_EQ(body.value("code", -1), row.code) << o.body.dump();
        }
        if (!row.resource.empty()) {
            EXPECT_EQ(body.value("message", ""), row.resource);
        }
        if (row.check) {
            row.check(o);
        }
        // The server still answers an ordinary request, and the stored messages are as they were.
        const auto normal = api().getDrop(owner_, bulletin_, 5);
        // A server that has stopped answering ends the test here, so later rows are not blamed for
        // it.
        ASSERT_EQ(normal.status, 200) << "the server stopped serving";
        EXPECT_EQ(normal.body["mosspostData"]["messages"], before);
    }
}

// Each row runs once against an SQLite store and once against a PostgreSQL store, and storeName
// names each instance.
INSTANTIATE_TEST_SUITE_P(Stores, AttackTableTest,
                         ::testing::Values(TestStore::Kind::Sqlite, TestStore::Kind::Postgresql), storeName);

} // namespace
} // namespace mosspost::test
