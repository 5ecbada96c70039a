#include "MosspostAPI.h"
#include "kwCommonTypes.h"
#include "kwDataTypes.h"
#include "kwJSON.h"
#include "mpCoordinates.h"
#include "mpDrop.h"
#include "mpExceptions.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

TEST(RecordWriter, PureAsciiWithSlashAndUpperCaseUnicodeEscapes) {
    const std::string text = "a\"b\\c/d\b\t\n\f\r\x01\x7F\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80";
    std::string json = TJSONWriter(TJSONWriter::Form::Record).add("alias", text).add("type", -4).str();
    EXPECT_EQ(
        json,
        "{\"alias\":\"a\\\"b\\\\c\\/d\\b\\t\\n\\f\\r\\u0001\x7F\\u00FC\\u20AC\\uD83D\\uDE00\",\"type\":-4}");
    for (unsigned char c : json)
        EXPECT_LT(c, 128);
    EXPECT_EQ(nlohmann::json::parse(json)["alias"], text); // any JSON reader gets the text back
}

TEST(RecordWriter, MalformedUtf8BecomesReplacementCharacter) {
    // Each bad byte is one replacement character, also where a broken sequence meets an escape.
    const std::pair<const char*, const char*> cases[] = {
        {"x\xFFy", "\"x\\uFFFDy\""},
        {"\xE2\x82\"", "\"\\uFFFD\\uFFFD\\\"\""},
        {"\xC3\xC3\xA9/", "\"\\uFFFD\\u00E9\\/\""},
        // A hex escape ends only where the literal is split, so these stay on one line each.
        // clang-format off
        {"\x80\x80" "a", "\"\\uFFFD\\uFFFDa\""},
        {"\xE2\x82\xAC\x80" "b", "\"\\u20AC\\uFFFDb\""},
        {"/\x80\x80" "c", "\"\\/\\uFFFD\\uFFFDc\""},
        // clang-format on
    };
    for (const auto& [text, quoted] : cases)
        EXPECT_EQ(TJSONWriter::quote(text, TJSONWriter::Form::Record), quoted) << quoted;
}

TEST(RecordReader, MatchesMembersWhateverTheCaseAndKeepsDefaults) {
    TResponseBody b;
    b.setFromJSONString(R"({"CODE":"201","Message":"m","unknown":[1],"errormsg":null})");
    EXPECT_EQ(b.Code(), 201);
    EXPECT_EQ(b.Message(), "m");
    EXPECT_EQ(b.Error(), 0);
    EXPECT_EQ(b.ErrorMsg(), "");
}

TEST(RecordReader, RefusesWhatIsNotAnObjectOrHasWrongKinds) {
    for (const char* bad :
         {"", "null", "[]", "\"text\"", "{", R"({"code":"abc"})", R"({"code":{}})", R"({"message":[1]})",
          R"({"code":99999999999})", R"({"code":18446744073709551615})", R"({"code":-2147483649})"}) {
        TResponseBody b;
        EXPECT_THROW(b.setFromJSONString(bad), EMPJSONError) << bad;
    }
}

// Texts of members as the records and replies read them: what a number, a repeated name or an escape
// becomes, and what is refused.
TEST(RecordReader, ReadsScalarsAsTheirTextAndTheLastOfARepeatedName) {
    using namespace std::string_view_literals;
    struct Case {
        const char* json;
        std::string_view text; // of member "m", read whatever its case
    };
    for (const Case& c : std::initializer_list<Case>{
             {R"({"m":"x"})", "x"},
             {R"({"M":"upper"})", "upper"},
             {R"({"m":42})", "42"},
             {R"({"m":-7})", "-7"},
             {R"({"m":18446744073709551615})", "18446744073709551615"},
             {R"({"m":1.0})", "1.0"},
             {R"({"m":0.1})", "0.1"},
             {R"({"m":true})", "true"},
             {R"({"m":"a\u0000b"})", "a\0b"sv},
             {R"({"m":"\ud83d\ude00 \/"})", "\xF0\x9F\x98\x80 /"},
             {R"({"m":"first","m":"last"})", "last"},
             {"\xEF\xBB\xBF{\"m\":\"after a byte order mark\"}", "after a byte order mark"},
         }) {
        const TJSONDocument doc = TJSONDocument::parseObject(c.json);
        std::string text = "unchanged";
        TJSONReader(doc.root()).read("m", text);
        EXPECT_EQ(text, c.text) << c.json;
    }
    for (const char* bad : {"{\"m\":\"\\ud800\"}", "{\"m\":1e400}", "{\"m\":18446744073709551616}", "{} x",
                            "{\"m\":\"\xC3\"}", "{\"m\":\"tab\there\"}"}) {
        EXPECT_THROW(TJSONDocument::parse(bad), EMPJSONError) << bad;
    }
}

// A tree walked recursively used one stack frame per level: a reply, file line or pasted text nested
// 100,000 deep overflowed the stack. Such trees are refused when read.
TEST(RecordReader, RefusesJsonNestedDeeperThanTheLimit) {
    auto nested = [](int depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); };
    EXPECT_EQ(TJSONDocument::parse(nested(TJSONDocument::kMaxDepth)).root().dump(),
              nested(TJSONDocument::kMaxDepth));
    EXPECT_THROW(TJSONDocument::parse(nested(TJSONDocument::kMaxDepth + 1)), EMPJSONTooDeep);
    // Brackets inside texts, also after an escaped quote, are no nesting.
    const std::string brackets = R"({"a":"\")" + std::string(100, '[') + R"("})";
    EXPECT_EQ(TJSONDocument::parse(brackets).root().member("a")->text(), "\"" + std::string(100, '['));

    const std::string hostile = R"({"type":)" + nested(100000) + "}";
    TMosspostBean drop;
    EXPECT_THROW(drop.setFromJSONString(hostile), EMPJSONError);
    EXPECT_THROW(TDropCoordinates::read(TBase64::encode(hostile)), EMPInvalidCoordinates);
    TMosspostAPI api("http://127.0.0.1:1/MosspostAPI");
    EXPECT_THROW(api.getMemberJSON(R"({"code":200,"mosspostData":)" + nested(100000) + "}", "mosspostData"),
                 EMPInvalidReply);
}

// A text that is no JSON may be a reply holding a token, a key or a message: the error says what is wrong
// and where, and quotes none of it.
TEST(RecordReader, ErrorsNameTheFaultAndWhereButQuoteNothing) {
    const std::string secret = "c0ffee5ecret";
    struct Case {
        std::string text, says;
    };
    const Case cases[] = {
        {secret, "Not valid JSON: malformed (at byte 1 of 12)"},
        {"tok" + secret, "Not valid JSON: an unknown word (at byte 2 of 15)"},
        {R"({"n":1e999,"t":")" + secret + "\"}",
         "Not valid JSON: a number that is malformed or out of range (at byte 10 of 30)"},
        {"{\"x\":\"\xFF\",\"t\":\"" + secret + "\"}", "Not valid JSON: not valid UTF-8 (at byte 7 of 28)"},
        {R"({"t":")" + secret + R"("} {"more":1})", "Not valid JSON: malformed (at byte 22 of 31)"},
        {"[\"" + secret + "\"]", "Not a JSON object (16 bytes)"},
        {R"({"code":")" + secret + "\"}", "Member \"code\" is not an integer"},
    };
    for (const Case& c : cases) {
        TResponseBody b;
        try {
            b.setFromJSONString(c.text);
            ADD_FAILURE() << c.says;
        } catch (const EMPJSONError& e) {
            EXPECT_EQ(std::string(e.what()), c.says);
            EXPECT_EQ(std::string(e.what()).find("5ecret"), std::string::npos) << e.what();
        }
    }
}
