// The tests' one HTTP server on loopback: routes from a mount callback, a free port on 127.0.0.1 (checked),
// served from its own thread until destroyed.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace mosspost::test {

class MountedServer {
public:
    using Mount = std::function<void(httplib::Server&)>;

    explicit MountedServer(const Mount& mount) {
        server_.set_tcp_nodelay(true);
        mount(server_);
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            throw std::runtime_error("cannot bind a loopback port");
        }
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~MountedServer() {
        server_.stop();
        thread_.join();
    }
    MountedServer(const MountedServer&) = delete;
    MountedServer& operator=(const MountedServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& base = "") const {
        return "http://127.0.0.1:" + std::to_string(port_) + base;
    }
    std::unique_ptr<httplib::Client> client() const {
        auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
        // As libcurl does by default; without it Nagle's algorithm holds back the body behind the headers.
        client->set_tcp_nodelay(true);
        client->set_read_timeout(std::chrono::seconds(60));
        client->set_write_timeout(std::chrono::seconds(60));
        return client;
    }

    // Routes every method and path to one handler, for servers that answer everything alike.
    static void mountEverything(httplib::Server& server, const httplib::Server::Handler& handler) {
        server.Get(R"(/.*)", handler);
        server.Post(R"(/.*)", handler);
        server.Put(R"(/.*)", handler);
        server.Delete(R"(/.*)", handler);
    }

private:
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
};

} // namespace mosspost::test
