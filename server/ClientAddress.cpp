/*
 * Reduces an address to the key that per-address rules count under, parsing and reprinting it with
 * inet_pton and inet_ntop.
 */
#include "ClientAddress.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

namespace mosspost::server {

std::string ClientAddress::networkOf(const std::string& address) {
    std::array<unsigned char, 16> bytes{};
    if (inet_pton(AF_INET6, address.c_str(), bytes.data()) != 1) {
        // Text that does not parse as IPv6, such as a dotted IPv4 address, comes back unchanged.
        return address;
    }
    const bool mappedV4 =
        std::all_of(bytes.begin(), bytes.begin() + 10, [](unsigned char b) { return b == 0; }) &&
        bytes[10] == 0xff && bytes[11] == 0xff;
    if (mappedV4) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, bytes.data() + 12, text, sizeof text);
        return text;
    }
    // Zeroing the low 64 bits keeps only the prefix: 2001:db8::1 and 2001:db8::2 both give
    // 2001:db8::/64.
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
    return std::string(text) + "/64";
}

} // namespace mosspost::server
