#include "kwJSON.h"

#include "kwUtf8.h"
#include "mpExceptions.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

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

// True for the bytes both writers copy unchanged: printable ASCII other than quote, backslash and slash.
bool plainByte(char c) {
    return c >= 32 && c < 127 && c != '"' && c != '\\' && c != '/';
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

std::string quoteRecord(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (std::size_t pos = copyPlainRun(text, 0, out); pos < text.size();) {
        // Up to the next plain byte: one character, or the bytes of one UTF-8 sequence.
        std::size_t end = pos + 1;
        while (end < text.size() && !plainByte(text[end]) &&
               (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
        for (char32_t cp : TUtf8::codePoints(text.substr(pos, end - pos))) {
            if (cp < 128 && shortEscape(static_cast<char>(cp), out))
                continue;
            if (cp == '/')
                out += "\\/";
            else if (cp >= 32 && cp <= 127)
                out += static_cast<char>(cp);
            else
                TUtf8::forUtf16Units(cp, [&](unsigned unit) { appendU(out, unit); });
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

// The depth is checked by a scan before parsing: the parser's per-event callback, the other way to
// bound it, cost about a quarter of each parse.
bool nestsDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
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

nlohmann::json TJSONReader::parse(const std::string& text) {
    if (nestsDeeperThan(text, kMaxDepth))
        throw EMPJSONError("JSON nested deeper than " + std::to_string(kMaxDepth) + " levels");
    return nlohmann::json::parse(text, nullptr, false);
}

nlohmann::json TJSONReader::parseObject(const std::string& text) {
    nlohmann::json j = parse(text);
    if (j.is_discarded())
        throw EMPJSONError("Not valid JSON: " + text.substr(0, 80));
    if (!j.is_object())
        throw EMPJSONError("Not a JSON object: " + text.substr(0, 80));
    return j;
}

const nlohmann::json* TJSONReader::find(std::string_view name) const {
    for (auto it = fObj.begin(); it != fObj.end(); ++it) {
        const std::string& k = it.key();
        if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0)
            return &it.value();
    }
    return nullptr;
}

void TJSONReader::read(std::string_view name, std::string& target) const {
    const nlohmann::json* v = find(name);
    if (!v || v->is_null())
        return;
    if (!v->is_primitive())
        throw EMPJSONError("Member \"" + std::string(name) + "\" is not a text");
    target = jsonScalarText(*v);
}

void TJSONReader::read(std::string_view name, std::int32_t& target) const {
    const nlohmann::json* v = find(name);
    if (!v || v->is_null())
        return;
    if (auto n = jsonInt32(*v)) {
        target = *n;
        return;
    }
    if (v->is_string()) {
        // Reply codes arrive as numbers or as their decimal text alike.
        const auto& s = v->get_ref<const std::string&>();
        char* end = nullptr;
        errno = 0;
        long long n = std::strtoll(s.c_str(), &end, 10);
        if (!s.empty() && *end == '\0' && errno == 0 && n >= INT32_MIN && n <= INT32_MAX) {
            target = static_cast<std::int32_t>(n);
            return;
        }
    }
    throw EMPJSONError("Member \"" + std::string(name) + "\" is not an integer: " + v->dump());
}

std::optional<std::int32_t> jsonInt32(const nlohmann::json& v) {
    // Read as signed, an unsigned number near 2^64 would wrap into the range (2^64-1 as -1).
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>() <= INT32_MAX ? std::optional(v.get<std::int32_t>()) : std::nullopt;
    if (v.is_number_integer() && v.get<std::int64_t>() >= INT32_MIN && v.get<std::int64_t>() <= INT32_MAX)
        return v.get<std::int32_t>();
    return std::nullopt;
}

std::string jsonScalarText(const nlohmann::json& v) {
    if (v.is_string())
        return v.get<std::string>();
    return v.dump();
}
