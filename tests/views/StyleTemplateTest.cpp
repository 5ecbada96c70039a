/*
 * Checks how TMPStyle turns a style template and a JSON palette into a Qt style sheet. Each
 * numbered style must rebuild the hand-written sheet kept as a fixture, byte for byte. The tests
 * also cover which indexes `load` and `exists` accept, and how `fill` replaces each `${name}` with
 * its palette value and reports unknown names and unclosed placeholders. They check which palettes
 * `parse` refuses and which palette entries `colour` will turn into a QColor. Every refusal is
 * expected as an EMPIOException.
 */
#include "mpExceptions.h"
#include "mpStyle.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Reads `<index>.qss` from the fixture directory built into the test; a missing file throws
// std::runtime_error, so a style without a fixture fails the test instead of being skipped.
QByteArray fixture(int index) {
    QFile file(QString(MOSSPOST_STYLE_FIXTURES "/%1.qss").arg(index));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("no fixture for style " + std::to_string(index));
    return file.readAll();
}

// The six sheets were hand-written files before they became one template; each style must still build
// exactly the sheet its file held.
TEST(StyleTemplate, EachStyleBuildsItsFormerSheetByteForByte) {
    const char* names[] = {"StyleTrans", "StyleDark",  "StyleGrapite",
                           "StyleBlue",  "StyleLight", "StyleWin10Dark"};
    // `names` holds six entries, so this indexing holds only while kCount is 6.
    for (int index = 0; index < TMPStyle::kCount; ++index) {
        const TMPStyle style = TMPStyle::load(index);
        EXPECT_EQ(style.name().toStdString(), names[index]);
        const QByteArray built = style.sheet().toUtf8();
        const QByteArray former = fixture(index);
        EXPECT_EQ(built.toStdString(), former.toStdString()) << "style " << index;
        // Even with a matching fixture, any `${` left in the output would mean a placeholder went
        // unfilled.
        EXPECT_FALSE(built.contains("${")) << "style " << index;
    }
}

TEST(StyleTemplate, OnlyTheSixIndexesAreStyles) {
    // Covers both sides of the range 0..5, and one index past the first invalid one.
    for (int index : {-1, 6, 7}) {
        EXPECT_FALSE(TMPStyle::exists(index)) << index;
        EXPECT_THROW(TMPStyle::load(index), EMPIOException) << index;
    }
    EXPECT_TRUE(TMPStyle::exists(0));
    EXPECT_TRUE(TMPStyle::exists(5));
}

TEST(StyleTemplate, FillReplacesEveryNameAndNothingElse) {
    // The empty value shows that a name may be filled with nothing, which is different from an
    // unknown name.
    const QHash<QString, QString> palette = {{"a", "#112233"}, {"b", "6px"}, {"empty", ""}};
    struct Case {
        const char* text;
        const char* filled;
    } cases[] = {
        {"", ""},
        {"QWidget { color: red; }", "QWidget { color: red; }"},
        {"x { color: ${a}; border-radius: ${b}; }", "x { color: #112233; border-radius: 6px; }"},
        {"${a}${a}", "#112233#112233"},
        {"[${empty}]", "[]"},
        {"$a {a} $ { } ${b}", "$a {a} $ { } 6px"},
        {"url(:/x-${b}.svg)", "url(:/x-6px.svg)"},
    };
    // A lone `$` or a brace without `$` is copied as is; only a full `${name}` with a known name
    // is replaced.
    for (const auto& c : cases)
        EXPECT_EQ(TMPStyle::fill(c.text, palette).toStdString(), c.filled) << c.text;

    // A filled value is never read again for names.
    EXPECT_EQ(TMPStyle::fill("${v}", {{"v", "${v}"}}).toStdString(), "${v}");
}

TEST(StyleTemplate, FillRefusesAnUnknownNameOrAnOpenPlaceholder) {
    const QHash<QString, QString> palette = {{"a", "#112233"}};
    struct Case {
        const char* text;
        const char* named; // the error names the problem
    } cases[] = {
        {"x { color: ${nope}; }", "\"nope\""},
        {"${A}", "\"A\""},
        {"${}", "\"\""},
        {"x { color: ${a; }", "without its }"},
        {"${a} ${", "without its }"},
    };
    for (const auto& c : cases) {
        try {
            TMPStyle::fill(c.text, palette);
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const EMPIOException& e) {
            // The message must quote the offending name, so `${A}` against palette key `a` shows
            // that names are case-sensitive.
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << c.text << ": " << e.what();
        }
    }
}

TEST(StyleTemplate, PaletteRefusesWhatCouldBreakOutOfTheSheet) {
    const char* bad[] = {
        "",
        "not json",
        "[\"#112233\"]",
        R"({"text": 12})",
        R"({"text": ["#112233"]})",
        R"({"text": "#112233; } QWidget { color: red"})",
        R"({"text": "#112233 }"})",
        R"({"text": "{"})",
        R"({"title": "Dark */ QWidget"})",
        R"({"te xt": "#112233"})",
        R"({"1text": "#112233"})",
        R"({"": "#112233"})",
    };
    for (const char* json : bad)
        EXPECT_THROW(TMPStyle::parse(json, "test"), EMPIOException) << json;

    // Gradients, colours with transparency and brackets in a title are ordinary values.
    const TMPStyle fine = TMPStyle::parse(R"json({"sheet": "StyleTest", "title": "Win 10 (Dark)",
        "grad": "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #F1F6F8, stop:1 #D9E6EC)",
        "shade": "rgba(28, 42, 49, 60)"})json",
                                          "test");
    EXPECT_EQ(fine.name().toStdString(), "StyleTest");
}

TEST(StyleTemplate, ColoursForPaintersAreHexEntries) {
    const TMPStyle style = TMPStyle::parse(
        R"json({"sheet": "StyleTest", "own": "#D2691E", "see": "#800000FF", "shade": "rgba(28, 42, 49, 60)"})json",
        "test");
    // A six-digit hex entry becomes an opaque RGB colour.
    EXPECT_EQ(style.colour("own"), QColor(0xD2, 0x69, 0x1E));
    // In an eight-digit entry the first pair is alpha: `#800000FF` is blue with alpha 0x80.
    EXPECT_EQ(style.colour("see"), QColor(0, 0, 0xFF, 0x80));
    // Only hex entries are colours; an `rgba(...)` value and an absent key both throw.
    EXPECT_THROW(style.colour("shade"), EMPIOException);
    EXPECT_THROW(style.colour("missing"), EMPIOException);
}

} // namespace
