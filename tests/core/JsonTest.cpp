#include "MosspostAPI.h"
#include "kwCommonTypes.h"
#include "kwDataTypes.h"
#include "kwJSON.h"
#include "mpCoordinates.h"
#include "mpDrop.h"
#include "mpExceptions.h"

#include <gtest/gtest.h>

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
        {"\x80\x80" "a", "\"\\uFFFD\\uFFFDa\""},
        {"\xE2\x82\xAC\x80" "b", "\"\\u20AC\\uFFFDb\""},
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

// Writing a tree back recurses once per level: a reply, file line or pasted text nested 100,000 deep
// overflowed the stack. Such trees are refused when read, before anything writes them.
TEST(RecordReader, RefusesJsonNestedDeeperThanTheLimit) {
    auto nested = [](int depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); };
    EXPECT_EQ(TJSONReader::parse(nested(TJSONReader::kMaxDepth)).dump(), nested(TJSONReader::kMaxDepth));
    EXPECT_THROW(TJSONReader::parse(nested(TJSONReader::kMaxDepth + 1)), EMPJSONError);
    // Brackets inside texts, also after an escaped quote, are no nesting.
    const std::string brackets = R"({"a":"\")" + std::string(100, '[') + R"("})";
    EXPECT_EQ(TJSONReader::parse(brackets)["a"], "\"" + std::string(100, '['));

    const std::string hostile = R"({"type":)" + nested(100000) + "}";
    TMosspostBean drop;
    EXPECT_THROW(drop.setFromJSONString(hostile), EMPJSONError);
    EXPECT_THROW(TDropCoordinates::read(TBase64::encode(hostile)), EMPInvalidCoordinates);
    TMosspostAPI api("http://127.0.0.1:1/MosspostAPI");
    EXPECT_THROW(api.getMemberJSON(R"({"code":200,"mosspostData":)" + nested(100000) + "}", "mosspostData"),
                 EMPInvalidReply);
}
