// SHA-256 for values that are kept only as a hash (tokens, login answers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mosspost::server {

class Digest {
public:
    static std::string sha256Hex(std::string_view data);
    static std::string sha256Hex(const std::vector<std::uint8_t>& data);
    // Comparison whose time does not depend on where the texts differ.
    static bool sameText(std::string_view a, std::string_view b);
};

} // namespace mosspost::server
