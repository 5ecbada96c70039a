// One plain TCP connection that sends exactly the bytes it is given and reads HTTP replies by hand,
// for requests no well-behaved client library would send.
#pragma once

#include <chrono>
#include <map>
#include <string>

namespace mosspost::test {

struct RawReply {
    int status = 0;                             // 0: the connection closed or timed out before a whole reply
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

class RawHttp {
public:
    // source: the local address to connect from (any 127.0.0.0/8 address works on loopback).
    explicit RawHttp(int port, const std::string& source = "127.0.0.1");
    ~RawHttp();
    RawHttp(const RawHttp&) = delete;
    RawHttp& operator=(const RawHttp&) = delete;

    // False when the peer closed or reset the connection.
    bool send(const std::string& bytes);
    RawReply read(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // True when the server closes the connection within timeout; what it sends meanwhile is dropped.
    bool closedWithin(std::chrono::milliseconds timeout);
    // Shuts down the sending side, as a client does when it has no more to say.
    void finishSending();

    static std::string request(const std::string& method, const std::string& target,
                               const std::string& extraHeaders = "", const std::string& body = "");

private:
    // Reads more into pending_; false on close, error or timeout.
    bool fill(std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    std::string pending_;
};

} // namespace mosspost::test
