// The one place that says which client a request comes from; every per-address rule (body budget,
// key-derivation turns, registrations) counts requests under this address.
#pragma once

#include <boost/beast/http/fields.hpp>

#include <string>

namespace mosspost::server {

class ClientAddress {
public:
    // peer: the connection's remote IP address. headers: the request's head, where a proxy in front
    // would name the client it forwards for. Today the peer is the client.
    static std::string of(const std::string& peer, const boost::beast::http::fields& headers);
    // What a per-address rule counts: an IPv4 address as it is, an IPv6 address by its /64 network (one
    // subscriber's share), an IPv4 address in IPv6 form as IPv4.
    static std::string networkOf(const std::string& address);
};

} // namespace mosspost::server
