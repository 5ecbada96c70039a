// An httplib server on 127.0.0.1 with a free port, serving from its own thread until destroyed.
#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <thread>

namespace rotorix::test {

class LoopbackServer {
public:
    explicit LoopbackServer(const std::function<void(httplib::Server&)>& mount);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::unique_ptr<httplib::Client> client() const;

private:
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
};

} // namespace rotorix::test
