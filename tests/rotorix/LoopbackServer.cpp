#include "LoopbackServer.h"

#include <chrono>
#include <stdexcept>

namespace rotorix::test {

LoopbackServer::LoopbackServer(const std::function<void(httplib::Server&)>& mount) {
    server_.set_tcp_nodelay(true);
    mount(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("cannot bind a loopback port");
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Spins until listen_after_bind has started, so a client made right after construction finds
    // the server accepting.
    while (!server_.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

LoopbackServer::~LoopbackServer() {
    server_.stop();
    thread_.join();
}

std::unique_ptr<httplib::Client> LoopbackServer::client() const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
    // As libcurl does by default; without it Nagle's algorithm holds back the body behind the headers.
    client->set_tcp_nodelay(true);
    client->set_read_timeout(std::chrono::seconds(60));
    client->set_write_timeout(std::chrono::seconds(60));
    return client;
}

} // namespace rotorix::test
