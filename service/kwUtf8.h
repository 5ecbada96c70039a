// UTF-8 and UTF-16 conversion for the JSON record writer and the local text files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TUtf8 {
public:
    // Decodes UTF-8; a malformed sequence yields U+FFFD and decoding resumes at the next byte.
    static std::vector<char32_t> codePoints(std::string_view _s);
    static void append(std::string& _out, char32_t _cp);
    // Calls unit(u) for each UTF-16 code unit of the code point (a surrogate pair above U+FFFF).
    template <class F> static void forUtf16Units(char32_t cp, F unit) {
        if (cp < 0x10000) {
            unit(static_cast<unsigned>(cp));
            return;
        }
        char32_t v = cp - 0x10000;
        unit(static_cast<unsigned>(0xD800 + (v >> 10)));
        unit(static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
    }
};
