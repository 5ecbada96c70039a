// UTF-8 decoding and encoding of single code points, strict about overlong forms and surrogates.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mosspost::helpers {

class Utf8 {
public:
    // Decodes the code point at text[pos] into cp; returns its byte length, 0 for an invalid sequence.
    static std::size_t decode(std::string_view text, std::size_t pos, char32_t& cp);
    // Appends cp (at most U+10FFFF) as UTF-8.
    static void append(std::string& out, char32_t cp);
};

} // namespace mosspost::helpers
