// The share a client address counts under in every per-address rule (body budget, key-derivation turns,
// registrations). Which address a request comes from is TrustedProxies::clientAddress.
#pragma once

#include <string>

namespace mosspost::server {

class ClientAddress {
public:
    // What a per-address rule counts: an IPv4 address as it is, an IPv6 address by its /64 network (one
    // subscriber's share), an IPv4 address in IPv6 form as IPv4.
    static std::string networkOf(const std::string& address);
};

} // namespace mosspost::server
