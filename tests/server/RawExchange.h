// Hand-made HTTP bytes sent the way a hostile client would, and whatever reply comes back.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <string>

namespace mosspost::test {

struct ExchangeReply {
    int status = 0;                             // 0 when no reply arrived
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
    nlohmann::json json() const; // null when the body is not JSON
};

class RawExchange {
public:
    explicit RawExchange(int port) : port_(port) {}

    // Sends head, then `piece` `pieces` times, then tail, on a fresh connection. Sending stops as soon as
    // the server replies or closes; a reply is read until it is complete or the server closes.
    ExchangeReply exchange(const std::string& head, const std::string& piece = "", std::size_t pieces = 0,
                      const std::string& tail = "") const;

private:
    int port_;
};

} // namespace mosspost::test
