// Which peers may name the client in X-Forwarded-For, and so the one address every per-address rule keys
// a request by.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace mosspost::server {

class TrustedProxies {
public:
    // ADDRESS/BITS or a bare address (a single host), IPv4 or IPv6; std::invalid_argument when malformed.
    void add(const std::string& cidr);
    bool empty() const { return ranges_.empty(); }
    bool trusts(std::string_view address) const;

    // The client a request counts against. From an untrusted peer: the peer, whatever the header says.
    // From a trusted one: the rightmost X-Forwarded-For entry outside the trusted ranges; when every entry
    // is trusted, the leftmost; when the header is missing, the peer. An entry that is not an address
    // ends the walk at the trusted hop that wrote it, since nothing left of it can be believed.
    // forwardedFor: every X-Forwarded-For line of the request, in order, joined by commas.
    std::string clientAddress(const std::string& peer, std::string_view forwardedFor) const;

private:
    // Both families as 16 bytes: IPv4 in its IPv6-mapped form, so a mapped peer matches an IPv4 range.
    using Bytes = std::array<unsigned char, 16>;
    struct Range {
        Bytes network{};
        int bits = 0;
    };
    static bool parse(std::string_view text, Bytes& out, bool& v4);

    std::vector<Range> ranges_;
};

} // namespace mosspost::server
