// Standard Base64 (RFC 4648 alphabet, "=" padding, one line). Decoding is strict: anything but
// canonical Base64 text is refused, so a damaged key or payload is reported instead of half-decoded.
#pragma once

#include "RotorixEngine.h"

#include <string>
#include <string_view>

namespace rotorix {

class Base64 {
public:
    static std::string encode(const Bytes& bytes);
    static Bytes decode(std::string_view text); // throws RotorixError on malformed text
};

} // namespace rotorix
