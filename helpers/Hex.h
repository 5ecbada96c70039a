// Bytes as lower-case hexadecimal text, as digests and random ids are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mosspost::helpers {

class Hex {
public:
    static std::string lower(const std::uint8_t* data, std::size_t size);
    static std::string lower(const std::vector<std::uint8_t>& bytes) {
        return lower(bytes.data(), bytes.size());
    }
};

} // namespace mosspost::helpers
