// Standard Base64 with padding on one line, as every key and cipher travels: the engine's codec, failing
// with std::invalid_argument as the routes expect.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mosspost::server {

class Base64 {
public:
    static std::string encode(const std::vector<std::uint8_t>& bytes);
    // Throws std::invalid_argument for anything but canonical padded Base64.
    static std::vector<std::uint8_t> decode(std::string_view text);
};

} // namespace mosspost::server
