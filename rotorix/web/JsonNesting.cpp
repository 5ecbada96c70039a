#include "JsonNesting.h"

#include <cstring>

namespace rotorix::web {

namespace {

// The position of the quote that closes the string opened just before `from`, or text.size().
std::size_t stringEnd(std::string_view text, std::size_t from) {
    while (from < text.size()) {
        const void* hit = std::memchr(text.data() + from, '"', text.size() - from);
        if (hit == nullptr) {
            return text.size();
        }
        const auto quote = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        // An odd run of backslashes before the quote escapes it.
        std::size_t slashes = 0;
        while (quote - slashes > from && text[quote - slashes - 1] == '\\') {
            ++slashes;
        }
        if (slashes % 2 == 0) {
            return quote;
        }
        from = quote + 1;
    }
    return text.size();
}

} // namespace

bool JsonNesting::within(std::string_view text, std::size_t maxDepth) {
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
        case '"':
            i = stringEnd(text, i + 1);
            break;
        case '[':
        case '{':
            if (++depth > maxDepth) {
                return false;
            }
            break;
        case ']':
        case '}':
            if (depth > 0) {
                --depth;
            }
            break;
        default:
            break;
        }
    }
    return true;
}

} // namespace rotorix::web
