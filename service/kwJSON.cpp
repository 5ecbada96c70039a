#include "kwJSON.h"

#include "kwUtf8.h"
#include "mpExceptions.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace {

void appendU(std::string& out, unsigned unit) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u%04X", unit);
    out += buf;
}

bool shortEscape(char c, std::string& out) {
    switch (c) {
    case '"':
        out += "\\\"";
        return true;
    case '\\':
        out += "\\\\";
        return true;
    case '\b':
        out += "\\b";
        return true;
    case '\t':
        out += "\\t";
        return true;
    case '\n':
        out += "\\n";
        return true;
    case '\f':
        out += "\\f";
        return true;
    case '\r':
        out += "\\r";
        return true;
    default:
        return false;
    }
}

// The bytes both writers copy unchanged: printable ASCII other than quote, backslash and slash. A table,
// because keys and payloads of kilobytes pass through this test byte by byte.
constexpr std::array<bool, 256> kPlainBytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 32; c < 127; ++c)
        plain[c] = c != '"' && c != '\\' && c != '/';
    return plain;
}();

bool plainByte(char c) {
    return kPlainBytes[static_cast<unsigned char>(c)];
}

// Copies the longest run of plain bytes from text[pos] to out; keys and Base64 payloads are mostly
// such runs, so they are copied in bulk rather than character by character.
std::size_t copyPlainRun(std::string_view text, std::size_t pos, std::string& out) {
    std::size_t end = pos;
    while (end < text.size() && plainByte(text[end]))
        ++end;
    out.append(text.data() + pos, end - pos);
    return end;
}

void writeRecordCodePoint(char32_t cp, std::string& out) {
    if (cp < 128 && shortEscape(static_cast<char>(cp), out))
        return;
    if (cp == '/')
        out += "\\/";
    else if (cp >= 32 && cp <= 127)
        out += static_cast<char>(cp);
    else
        TUtf8::forUtf16Units(cp, [&](unsigned unit) { appendU(out, unit); });
}

std::string quoteRecord(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (std::size_t pos = copyPlainRun(text, 0, out); pos < text.size();) {
        std::size_t end = pos + 1;
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            // A slash, quote, backslash or control byte is a character of its own: the slashes of Base64
            // keys and payloads need no decoding.
            writeRecordCodePoint(static_cast<unsigned char>(text[pos]), out);
        } else {
            // The bytes of one UTF-8 sequence, up to the next plain byte.
            while (end < text.size() && !plainByte(text[end]) &&
                   (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                ++end;
            for (char32_t cp : TUtf8::codePoints(text.substr(pos, end - pos)))
                writeRecordCodePoint(cp, out);
        }
        pos = copyPlainRun(text, end, out);
    }
    return out + "\"";
}

std::string quoteBody(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (std::size_t pos = copyPlainRun(text, 0, out); pos < text.size();
         pos = copyPlainRun(text, pos, out)) {
        const char c = text[pos++];
        if (shortEscape(c, out))
            continue;
        if (static_cast<unsigned char>(c) < 0x20)
            appendU(out, static_cast<unsigned char>(c));
        else
            out += c;
    }
    return out + "\"";
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// A parser keeps its buffers from one document to the next. Each thread keeps one spare, so that reading
// reply after reply does not allocate and free them (and copy the text into fresh memory) every time; a
// parser grown by a very large text is let go.
constexpr std::size_t kMaxSpareCapacity = 1 << 20;
thread_local std::unique_ptr<simdjson::dom::parser> tSpareParser;

constexpr char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Member names are ASCII; the locale's strncasecmp folds no more than that and cost a call per byte pair
// on every member of every message.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// Finds where a text stops being JSON. Only the offset is wanted: error texts never quote the text, which
// may be a reply holding a token, a key or a message. nlohmann-json's SAX parser reports the position of
// its first fault, where simdjson's parser reports none.
class TFaultFinder : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<std::size_t> offset;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception&) override {
        offset = position;
        return false;
    }
};

std::string whatIsWrong(simdjson::error_code error) {
    switch (error) {
    case simdjson::EMPTY:
        return "no JSON at all";
    case simdjson::UTF8_ERROR:
        return "not valid UTF-8";
    case simdjson::NUMBER_ERROR:
    case simdjson::NUMBER_OUT_OF_RANGE:
        return "a number that is malformed or out of range";
    case simdjson::STRING_ERROR:
    case simdjson::UNCLOSED_STRING:
    case simdjson::UNESCAPED_CHARS:
        return "a malformed string";
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR:
        return "an unknown word";
    default:
        return "malformed";
    }
}

// "Not valid JSON: not valid UTF-8 (at byte 17 of 40)", never a byte of the text itself.
std::string notJSON(std::string_view text, simdjson::error_code error) {
    TFaultFinder finder;
    try {
        nlohmann::json::sax_parse(text.begin(), text.end(), &finder);
    } catch (const nlohmann::json::exception&) {
    }
    std::string out = "Not valid JSON: " + whatIsWrong(error);
    if (finder.offset)
        out += " (at byte " + std::to_string(*finder.offset) + " of " + std::to_string(text.size()) + ")";
    else
        out += " (" + std::to_string(text.size()) + " bytes)";
    return out;
}

template <typename Match> std::optional<TJSONValue> lastMember(simdjson::dom::element obj, Match match) {
    std::optional<TJSONValue> found;
    simdjson::dom::object members;
    if (obj.get_object().get(members) != simdjson::SUCCESS)
        return found;
    for (const auto field : members)
        if (match(field.key))
            found = TJSONValue(field.value);
    return found;
}

} // namespace

std::string TJSONWriter::quote(std::string_view text, Form form) {
    return form == Form::Record ? quoteRecord(text) : quoteBody(text);
}

void TJSONWriter::key(std::string_view name) {
    if (fOut.size() > 1)
        fOut += ',';
    fOut += quote(name, fForm);
    fOut += ':';
}

TJSONWriter& TJSONWriter::add(std::string_view name, std::string_view value) {
    key(name);
    fOut += quote(value, fForm);
    return *this;
}

TJSONWriter& TJSONWriter::add(std::string_view name, std::int64_t value) {
    key(name);
    fOut += std::to_string(value);
    return *this;
}

TJSONWriter& TJSONWriter::addRaw(std::string_view name, std::string_view json) {
    key(name);
    fOut += json;
    return *this;
}

TJSONWriter& TJSONWriter::addNull(std::string_view name) {
    return addRaw(name, "null");
}

TJSONDocument TJSONDocument::parse(std::string_view text) {
    // A byte order mark is no part of JSON, but editors write one.
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom)
        text.remove_prefix(kUtf8Bom.size());
    TJSONDocument doc;
    simdjson::error_code error = simdjson::SUCCESS;
    if (tSpareParser) {
        doc.fParser = std::move(tSpareParser); // its depth limit is set already; it grows as needed
    } else {
        doc.fParser = std::make_unique<simdjson::dom::parser>();
        // simdjson counts the document itself as a level.
        error = doc.fParser->allocate(text.size(), kMaxDepth + 1);
    }
    if (!error)
        error = doc.fParser->parse(text.data(), text.size()).get(doc.fRoot);
    if (error == simdjson::DEPTH_ERROR)
        throw EMPJSONTooDeep("JSON nested deeper than " + std::to_string(kMaxDepth) + " levels");
    if (error == simdjson::MEMALLOC)
        throw std::bad_alloc();
    if (error)
        throw EMPJSONError(notJSON(text, error));
    return doc;
}

TJSONDocument::~TJSONDocument() {
    if (fParser && fParser->capacity() <= kMaxSpareCapacity)
        tSpareParser = std::move(fParser);
}

TJSONDocument TJSONDocument::parseObject(std::string_view text) {
    TJSONDocument doc = parse(text);
    if (!doc.root().isObject())
        throw EMPJSONError("Not a JSON object (" + std::to_string(text.size()) + " bytes)");
    return doc;
}

std::optional<TJSONValue> TJSONValue::member(std::string_view name) const {
    return lastMember(fElement, [name](std::string_view key) { return key == name; });
}

std::vector<TJSONValue> TJSONValue::items() const {
    std::vector<TJSONValue> out;
    simdjson::dom::array array;
    if (fElement.get_array().get(array) == simdjson::SUCCESS) {
        out.reserve(array.size());
        for (const auto element : array)
            out.emplace_back(element);
    }
    return out;
}

void TJSONValue::appendMembers(std::vector<std::pair<std::string_view, TJSONValue>>& out) const {
    simdjson::dom::object object;
    if (fElement.get_object().get(object) == simdjson::SUCCESS) {
        out.reserve(out.size() + object.size());
        for (const auto field : object)
            out.emplace_back(field.key, TJSONValue(field.value));
    }
}

std::string_view TJSONValue::text() const {
    std::string_view out;
    if (fElement.get_string().get(out) != simdjson::SUCCESS)
        throw EMPJSONError("Not a text");
    return out;
}

std::string TJSONValue::dump() const {
    return simdjson::minify(fElement);
}

std::string TJSONValue::scalarText() const {
    switch (fElement.type()) {
    case simdjson::dom::element_type::STRING:
        return std::string(text());
    case simdjson::dom::element_type::INT64:
        return std::to_string(fElement.get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64:
        return std::to_string(fElement.get_uint64().value_unsafe());
    case simdjson::dom::element_type::DOUBLE:
        // Written as before, when texts came from nlohmann-json: "1.0", not "1".
        return nlohmann::json(fElement.get_double().value_unsafe()).dump();
    default:
        return dump();
    }
}

std::optional<std::int32_t> TJSONValue::int32() const {
    // Only values that are integers in the text: 2^64-1 must not wrap to -1, nor 1.5 become 1.
    std::int64_t n = 0;
    if (fElement.type() != simdjson::dom::element_type::INT64 || fElement.get_int64().get(n) ||
        n < INT32_MIN || n > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(n);
}

std::optional<TJSONValue> TJSONReader::find(std::string_view name) const {
    for (auto it = fMembers.rbegin(); it != fMembers.rend(); ++it)
        if (equalIgnoringCase(it->first, name))
            return it->second;
    return std::nullopt;
}

void TJSONReader::read(std::string_view name, std::string& target) const {
    const auto v = find(name);
    if (!v || v->isNull())
        return;
    if (!v->isPrimitive())
        throw EMPJSONError("Member \"" + std::string(name) + "\" is not a text");
    target = v->scalarText();
}

void TJSONReader::read(std::string_view name, std::int32_t& target) const {
    const auto v = find(name);
    if (!v || v->isNull())
        return;
    if (auto n = v->int32()) {
        target = *n;
        return;
    }
    if (v->isString()) {
        // Reply codes arrive as numbers or as their decimal text alike.
        const std::string s(v->text());
        char* end = nullptr;
        errno = 0;
        long long n = std::strtoll(s.c_str(), &end, 10);
        if (!s.empty() && *end == '\0' && errno == 0 && n >= INT32_MIN && n <= INT32_MAX) {
            target = static_cast<std::int32_t>(n);
            return;
        }
    }
    throw EMPJSONError("Member \"" + std::string(name) + "\" is not an integer");
}
