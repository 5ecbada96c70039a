/*
 * UTF-8 checks, code point counting and case folding, built on helpers::Utf8::decode, which gives
 * the byte length of the sequence at a position and 0 for an invalid one.
 */
#include "Utf8Text.h"

#include "helpers/Utf8.h"

#include <locale>

namespace mosspost::server {

using helpers::Utf8;

// The first invalid sequence fails the whole text; an empty text is valid.
bool Utf8Text::isValid(std::string_view text) {
    char32_t cp = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto n = Utf8::decode(text, pos, cp);
        if (n == 0) {
            return false;
        }
        pos += n;
    }
    return true;
}

bool Utf8Text::isStorable(std::string_view text) {
    return text.find('\0') == std::string_view::npos && isValid(text);
}

std::size_t Utf8Text::length(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        // Counts each byte that is not a continuation byte (10xxxxxx), so a two-byte "é" counts
        // once.
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) {
            ++count;
        }
    }
    return count;
}

std::string Utf8Text::fold(std::string_view text) {
    // The C.UTF-8 locale carries the Unicode case tables; a local object keeps the global locale untouched.
    static const std::locale utf8("C.UTF-8");
    const auto& ctype = std::use_facet<std::ctype<wchar_t>>(utf8);
    std::string out;
    out.reserve(text.size());
    char32_t cp = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto n = Utf8::decode(text, pos, cp);
        if (n == 0) {
            // An invalid byte is copied alone and the walk goes on at the next byte.
            out += text[pos++];
            continue;
        }
        Utf8::append(out, static_cast<char32_t>(ctype.tolower(static_cast<wchar_t>(cp))));
        pos += n;
    }
    return out;
}

} // namespace mosspost::server
