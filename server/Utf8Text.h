// UTF-8 checks and the case folding that the drop search matches on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mosspost::server {

class Utf8Text {
public:
    static bool isValid(std::string_view text);
    // Valid UTF-8 without NUL: a text the store keeps whole (PostgreSQL cuts a text at NUL).
    static bool isStorable(std::string_view text);
    // Number of code points; the text must be valid UTF-8.
    static std::size_t length(std::string_view text);
    // Lower case by the Unicode simple mapping; invalid bytes pass through unchanged.
    static std::string fold(std::string_view text);
};

} // namespace mosspost::server
