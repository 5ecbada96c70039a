/*
 * Wraps OpenSSL's RAND_bytes: hex(), positive31() and uuid() all draw through bytes(), which
 * throws if the generator fails.
 */
#include "SecureRandom.h"

#include "helpers/Hex.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace mosspost::server {

std::vector<std::uint8_t> SecureRandom::bytes(std::size_t count) {
    std::vector<std::uint8_t> out(count);
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
        throw std::runtime_error("the random generator failed");
    }
    return out;
}

std::string SecureRandom::hex(std::size_t byteCount) {
    return helpers::Hex::lower(bytes(byteCount));
}

std::int32_t SecureRandom::positive31() {
    for (;;) {
        const auto b = bytes(4);
        // Big-endian assembly with the top bit masked gives 0 .. 2^31-1; the loop redraws on 0.
        const std::uint32_t v = (std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 |
                                 std::uint32_t{b[2]} << 8 | std::uint32_t{b[3]}) &
                                0x7fffffffu;
        if (v != 0) {
            return static_cast<std::int32_t>(v);
        }
    }
}

std::string SecureRandom::uuid() {
    auto b = bytes(16);
    // Sets the version nibble to 4 and the top variant bits to 10, as a version-4 UUID needs.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
    std::string out = helpers::Hex::lower(b);
    // Positions count the dashes already inserted: 8, then 12+1, 16+2, 20+3, giving groups of
    // 8-4-4-4-12 hex digits.
    for (const std::size_t dash : {8, 13, 18, 23}) {
        out.insert(dash, 1, '-');
    }
    return out;
}

} // namespace mosspost::server
