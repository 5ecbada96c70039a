/*
 * Decides which client address to believe when requests come through reverse proxies. Each address
 * is held as 16 bytes, with IPv4 mapped to ::ffff:a.b.c.d. add stores each range in that space as
 * a network with its host bits cleared and a prefix length, trusts compares prefixes, and
 * clientAddress walks the forwarded-for list from the right.
 */
#include "TrustedProxies.h"

#include <arpa/inet.h>

#include <stdexcept>

namespace mosspost::server {

namespace {

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

bool TrustedProxies::parse(std::string_view text, Bytes& out, bool& v4) {
    // Longer text cannot be an address, and the copy adds the terminator that inet_pton needs.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) {
        return false;
    }
    const std::string copy(text);
    out.fill(0);
    if (inet_pton(AF_INET, copy.c_str(), out.data() + 12) == 1) {
        out[10] = 0xff;
        out[11] = 0xff;
        v4 = true;
        return true;
    }
    v4 = false;
    return inet_pton(AF_INET6, copy.c_str(), out.data()) == 1;
}

void TrustedProxies::add(const std::string& cidr) {
    const auto slash = cidr.find('/');
    Range range;
    bool v4 = false;
    if (!parse(std::string_view(cidr).substr(0, slash), range.network, v4)) {
        throw std::invalid_argument("'" + cidr + "' is not an address or ADDRESS/BITS");
    }
    const int width = v4 ? 32 : 128;
    range.bits = width;
    if (slash != std::string::npos) {
        const std::string bits = cidr.substr(slash + 1);
        if (bits.empty() || bits.size() > 3 || bits.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(bits) > width) {
            throw std::invalid_argument("'" + cidr + "' has a bad prefix length");
        }
        range.bits = std::stoi(bits);
    }
    // Prefixes move into the 128-bit space, so an IPv4 /24 becomes 120.
    range.bits += 128 - width;
    for (int bit = range.bits; bit < 128; ++bit) {
        range.network[bit / 8] &= static_cast<unsigned char>(~(0x80u >> (bit % 8)));
    }
    ranges_.push_back(range);
}

bool TrustedProxies::trusts(std::string_view address) const {
    Bytes bytes{};
    bool v4 = false;
    if (ranges_.empty() || !parse(address, bytes, v4)) {
        return false;
    }
    for (const auto& range : ranges_) {
        bool inside = true;
        for (int bit = 0; bit < range.bits && inside; bit += 8) {
            const int n = std::min(8, range.bits - bit);
            // Keeps the top n bits of a byte: n = 8 gives 0xff and n = 4 gives 0xf0.
            const auto mask = static_cast<unsigned char>(0xff00u >> n);
            inside = (bytes[bit / 8] & mask) == range.network[bit / 8];
        }
        if (inside) {
            return true;
        }
    }
    return false;
}

std::string TrustedProxies::clientAddress(const std::string& peer, std::string_view forwardedFor) const {
    if (!trusts(peer)) {
        return peer;
    }
    std::string client = peer;
    std::string_view rest = forwardedFor;
    while (!trim(rest).empty()) {
        const auto comma = rest.rfind(',');
        const std::string_view entry = trim(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(0, comma);
        Bytes bytes{};
        bool v4 = false;
        if (!parse(entry, bytes, v4)) {
            // An empty or unparsable entry ends the walk and keeps the last good address.
            break;
        }
        client = std::string(entry);
        if (!trusts(entry)) {
            break;
        }
    }
    return client;
}

} // namespace mosspost::server
