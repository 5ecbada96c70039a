// Standard Base64 (RFC 4648 alphabet, "=" padding, one line). Decoding is strict: anything but
// canonical Base64 text is refused, so a damaged key or payload is reported instead of half-decoded.
#pragma once

#include "RotorixEngine.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rotorix {

class Base64 {
public:
    static std::string encode(const Bytes& bytes);
    // Length of the text for size bytes (throws RotorixError when too large).
    static std::size_t encodedSize(std::size_t size);
    // Writes the text straight into out, which needs room for encodedSize(size) + 1 chars: the one
    // after the text is overwritten with a NUL, so a caller can put its own delimiter there afterwards.
    static void encodeInto(const std::uint8_t* bytes, std::size_t size, char* out);
    static Bytes decode(std::string_view text); // throws RotorixError on malformed text
    // As decode, into out, whose memory is reused; after a throw out holds no meaningful bytes.
    static void decodeInto(std::string_view text, Bytes& out);
};

} // namespace rotorix
