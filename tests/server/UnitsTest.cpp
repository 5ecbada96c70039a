// The server's small building blocks whose faults the protocol tests would hide.
#include "Base64.h"
#include "InviteSeal.h"
#include "JsonText.h"
#include "LoopShare.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace mosspost::server {
namespace {

TEST(InviteSeal, OpensOnlyWithThePasswordAndContextItWasSealedWith) {
    const auto sealed = InviteSeal::seal("pass word", "the drop key", "drop-1");
    EXPECT_EQ(InviteSeal::open("pass word", sealed, "drop-1"), "the drop key");
    EXPECT_EQ(InviteSeal::open("pass worD", sealed, "drop-1"), std::nullopt);
    EXPECT_EQ(InviteSeal::open("pass word", sealed, "drop-2"), std::nullopt);
    // An empty key is sealed too, so that the password is still checked.
    const auto empty = InviteSeal::seal("pw", "", "d");
    EXPECT_EQ(InviteSeal::open("pw", empty, "d"), "");
    EXPECT_EQ(InviteSeal::open("px", empty, "d"), std::nullopt);
    // Two seals of the same key differ (fresh salt and nonce).
    EXPECT_NE(InviteSeal::seal("pw", "k", "d").box, InviteSeal::seal("pw", "k", "d").box);
}

TEST(Base64, DecodesOnlyCanonicalPaddedText) {
    EXPECT_EQ(Base64::encode({'h', 'i'}), "aGk=");
    EXPECT_EQ(Base64::decode("aGk="), (std::vector<std::uint8_t>{'h', 'i'}));
    EXPECT_EQ(Base64::decode(""), std::vector<std::uint8_t>{});
    for (const char* bad : {"aGk", "aG=k", "aGk=\n", "a-k=", "====", "aGk=aGk="}) {
        EXPECT_THROW(Base64::decode(bad), std::invalid_argument) << bad;
    }
}

TEST(Utf8Text, FoldsCaseAndCountsCodePoints) {
    EXPECT_EQ(Utf8Text::fold("ÄPFEL Straße ΣΟΦΊΑ 100%"), "äpfel straße σοφία 100%");
    EXPECT_EQ(Utf8Text::fold("a\xff"
                             "B"),
              "a\xff"
              "b");
    EXPECT_EQ(Utf8Text::length("äöü😀"), 4u);
    EXPECT_TRUE(Utf8Text::isValid("äöü😀"));
    EXPECT_FALSE(Utf8Text::isValid("\xc3"));
    EXPECT_FALSE(Utf8Text::isValid("\xed\xa0\x80")); // a lone surrogate
}

// Reads run on loop threads only while another loop thread stays free for the sockets.
TEST(LoopShare, LeavesOneLoopThreadFree) {
    for (const std::size_t threads : {0, 1, 2, 4}) {
        LoopShare share;
        share.setLoopThreads(threads);
        const std::size_t turns = threads > 1 ? threads - 1 : 0;
        std::vector<LoopShare::Turn> held;
        for (std::size_t i = 0; i < turns; ++i) {
            held.push_back(share.tryTake());
            EXPECT_TRUE(static_cast<bool>(held.back())) << threads << " threads, turn " << i;
        }
        EXPECT_FALSE(static_cast<bool>(share.tryTake())) << threads << " threads: every turn is taken";
        if (!held.empty()) {
            held.pop_back();
            EXPECT_TRUE(static_cast<bool>(share.tryTake()))
                << threads << " threads: a turn given back is free again";
        }
    }
}

// Texts are passed over a block of eight bytes at a time: a byte that needs escaping, or a byte outside
// ASCII, must be caught in whichever block and at whichever place it stands, and the text must come out
// as the JSON library writes it.
TEST(JsonText, EscapesLikeTheJsonLibraryWhereverTheSpecialByteStands) {
    const std::string plain = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (const std::string& special :
         std::initializer_list<std::string>{"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f", "/",
                                            "\xc3\xbc", "\xe2\x82\xac", "\xff", "\xc3", "\xed\xa0\x80"}) {
        for (std::size_t at = 0; at <= plain.size(); ++at) {
            const std::string text = plain.substr(0, at) + special + plain.substr(at);
            const std::string expected =
                nlohmann::json{{"m", text}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            EXPECT_EQ(JsonText().openObject().member("m", text).closeObject().take(), expected)
                << "special byte " << int(static_cast<unsigned char>(special[0])) << " at " << at;
        }
    }
}

} // namespace
} // namespace mosspost::server
