// Cryptographically strong random values from OpenSSL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mosspost::server {

class SecureRandom {
public:
    static std::vector<std::uint8_t> bytes(std::size_t count);
    static std::string hex(std::size_t byteCount);
    // A random number in 1 .. 2^31-1.
    static std::int32_t positive31();
    // A random version-4 UUID in lower-case text form.
    static std::string uuid();
};

} // namespace mosspost::server
