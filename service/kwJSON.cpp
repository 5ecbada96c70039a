#include "kwJSON.h"

#include "mpExceptions.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <vector>

namespace {

// Decodes UTF-8 into code points; a malformed sequence yields U+FFFD and resynchronises.
std::vector<char32_t> codePoints(std::string_view s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = len > 0 && i + len <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            ok = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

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

std::string quoteRecord(std::string_view text) {
    std::string out = "\"";
    for (char32_t cp : codePoints(text)) {
        if (cp < 128 && shortEscape(static_cast<char>(cp), out))
            continue;
        if (cp == '/')
            out += "\\/";
        else if (cp >= 32 && cp <= 127)
            out += static_cast<char>(cp);
        else if (cp < 0x10000)
            appendU(out, cp);
        else {
            char32_t v = cp - 0x10000;
            appendU(out, 0xD800 + (v >> 10));
            appendU(out, 0xDC00 + (v & 0x3FF));
        }
    }
    return out + "\"";
}

std::string quoteBody(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (shortEscape(c, out))
            continue;
        if (static_cast<unsigned char>(c) < 0x20)
            appendU(out, static_cast<unsigned char>(c));
        else
            out += c;
    }
    return out + "\"";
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

nlohmann::json TJSONReader::parseObject(const std::string& text) {
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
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
    if (v->is_number_integer()) {
        auto n = v->get<std::int64_t>();
        if (n >= INT32_MIN && n <= INT32_MAX) {
            target = static_cast<std::int32_t>(n);
            return;
        }
    } else if (v->is_string()) {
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

std::string jsonScalarText(const nlohmann::json& v) {
    if (v.is_string())
        return v.get<std::string>();
    return v.dump();
}
