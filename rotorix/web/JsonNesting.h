// How deep a JSON text nests, found without parsing it: a body too deep is refused before a parser
// builds anything for it.
#pragma once

#include <cstddef>
#include <string_view>

namespace rotorix::web {

class JsonNesting {
public:
    // The deepest a request body may nest; the client's reader stops at the same depth.
    static constexpr std::size_t kMaxDepth = 64;

    // False when an object or array opens deeper than maxDepth levels. Brackets inside strings do not
    // count; text that is not JSON at all is left to the parser to refuse.
    static bool within(std::string_view text, std::size_t maxDepth = kMaxDepth);
};

} // namespace rotorix::web
