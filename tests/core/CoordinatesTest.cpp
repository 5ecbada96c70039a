/*
 * Tests converting drop and invite records to and from Base64 coordinates text. write encodes the
 * record's JSON as Base64 and wraps it with CRLF into lines of 76 characters. read accepts wrapped
 * or unwrapped text, tells an invite from a drop, and returns an empty result for blank or null
 * content. For data it cannot use, read throws EMPInvalidCoordinates carrying a reason.
 */
#include "kwDataTypes.h"
#include "mpCoordinates.h"
#include "mpExceptions.h"

#include <gtest/gtest.h>

TEST(Coordinates, DropIsBase64OfRecordInLinesOf76) {
    TMosspostBean d("6F9619FF-8B86-D011-B42D-00CF4FC964FF", "Caf\xC3\xA9 board", 0, 3, 30, 100, "", "");
    d.setShowMsgDate("2024-05-01");
    std::string text = TDropCoordinates::write(d);
    // Decoding must give back exactly the record's JSON, so the wrapping adds nothing but line
    // breaks.
    EXPECT_EQ(TBase64::decodeToString(text), d.getAsJSONString());
    size_t pos = 0;
    // Walks the CRLF breaks: every full line must be exactly 76 characters and only the last may
    // be shorter; pos ending above zero proves that at least one break was written for this long
    // record.
    while (true) {
        size_t crlf = text.find("\r\n", pos);
        if (crlf == std::string::npos) {
            EXPECT_LE(text.size() - pos, 76u);
            break;
        }
        EXPECT_EQ(crlf - pos, 76u);
        pos = crlf + 2;
    }
    EXPECT_GT(pos, 0u);

    // read must accept both the wrapped text and the single unbroken line that plain encode
    // produces, with the same result.
    for (std::string variant : {text, TBase64::encode(d.getAsJSONString())}) {
        TCoordinates c = TDropCoordinates::read(variant);
        ASSERT_TRUE(c.drop);
        EXPECT_FALSE(c.invite);
        EXPECT_EQ(c.drop->getAsJSONString(), d.getAsJSONString());
    }
}

TEST(Coordinates, InviteDetectionByInvIdText) {
    std::string text = TDropCoordinates::write(TInviteBean(17));
    EXPECT_EQ(TBase64::decodeToString(text), R"({"invID":17})");
    TCoordinates c = TDropCoordinates::read(text);
    ASSERT_TRUE(c.invite);
    EXPECT_EQ(c.invite->invID(), 17);

    // Detection goes by the text invID in the decoded JSON, so a drop whose alias merely contains
    // it is read as an invite.
    TMosspostBean tricky("D", "my invID drop", 0, 3, 30, 100, "", "");
    EXPECT_TRUE(TDropCoordinates::read(TDropCoordinates::write(tricky)).invite);
}

TEST(Coordinates, NothingAndInvalidData) {
    // Empty text, Base64 of null, Base64 of whitespace only and a bare CRLF all count as no
    // coordinates, not as errors.
    for (std::string empty :
         {std::string(), TBase64::encode("null"), TBase64::encode("  \r\n"), std::string("\r\n")})
        EXPECT_TRUE(TDropCoordinates::read(empty).isEmpty()) << empty;
    // Each bad input is paired with the reason read must report; what() is the same for all of
    // them, so only reason() tells them apart.
    const std::pair<std::string, const char*> bad[] = {
        {TBase64::encode("hello"), "not JSON"},
        {"Hello, this is not coordinates!", "not Base64"},
        {TBase64::encode("[1,2]"), "not a JSON object"},
        {TBase64::encode("42"), "not a JSON object"},
        {TBase64::encode("\"s\""), "not a JSON object"},
        {TBase64::encode(R"({"alias":[1]})"), "not a drop or invite record"},
    };
    for (const auto& [text, reason] : bad) {
        try {
            TDropCoordinates::read(text);
            // Reached only if read returned instead of throwing.
            FAIL() << text;
        } catch (const EMPInvalidCoordinates& e) {
            EXPECT_STREQ(e.what(), "Error importing Drop. Data is not valid");
            EXPECT_EQ(e.reason(), reason) << text;
        }
    }
}
