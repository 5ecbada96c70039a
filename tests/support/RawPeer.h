// A loopback peer on a plain socket that answers one request with a fixed reply and keeps the request's
// bytes as they arrived (cpp-httplib decodes header values and drops empty ones).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class RawPeer {
public:
    explicit RawPeer(std::string _reply) : fReply(std::move(_reply)) {
        fFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fFd < 0 || bind(fFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fFd, 4) != 0 ||
            getsockname(fFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("no loopback socket for the raw peer");
        fPort = ntohs(a.sin_port);
        fThread = std::thread([this] { serveOne(); });
    }
    ~RawPeer() {
        shutdown(fFd, SHUT_RDWR); // ends a wait for a request that never came
        if (fThread.joinable())
            fThread.join();
        close(fFd);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    std::string url(const std::string& base = "/api") const {
        return "http://127.0.0.1:" + std::to_string(fPort) + base;
    }
    // The request head (request line and headers), once it has been answered.
    const std::string& request() {
        if (fThread.joinable())
            fThread.join();
        return fRaw;
    }

private:
    void serveOne() {
        int c = accept(fFd, nullptr, nullptr);
        if (c < 0)
            return;
        char buf[4096];
        while (fRaw.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            fRaw.append(buf, static_cast<size_t>(n));
        }
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(fReply.size()) +
                            "\r\nConnection: close\r\n\r\n" + fReply;
        send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        close(c);
    }

    std::string fReply;
    int fFd = -1;
    int fPort = 0;
    std::thread fThread;
    std::string fRaw;
};
