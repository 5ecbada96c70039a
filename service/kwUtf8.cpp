/*
 * Forwards TUtf8's UTF-8 decoding and encoding to the shared Utf8 helper.
 */
#include "kwUtf8.h"

#include "helpers/Utf8.h"

using mosspost::helpers::Utf8;

std::vector<char32_t> TUtf8::codePoints(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const size_t len = Utf8::decode(s, i, cp);
        out.push_back(len > 0 ? cp : 0xFFFD);
        // A length of 0 still moves on one byte, so the loop always ends and each bad byte gives
        // one U+FFFD.
        i += len > 0 ? len : 1;
    }
    return out;
}

void TUtf8::append(std::string& out, char32_t cp) {
    Utf8::append(out, cp);
}
