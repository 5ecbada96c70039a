// A TLS front (nghttpx) before a plain-HTTP server on 127.0.0.1, offering HTTP/2 and HTTP/1.1 by ALPN, with a
// certificate of its own for localhost that the client is told to trust.
#pragma once

#include "Subprocess.h"

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

class TlsFront {
public:
    // dir receives front.crt and front.key; backendPort is the plain-HTTP server.
    TlsFront(const std::string& dir, int backendPort) : fCert(dir + "/front.crt"), fKey(dir + "/front.key") {
        ProcessResult made =
            runProcess({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                        "-nodes", "-days", "1", "-subj", "/CN=localhost", "-addext",
                        "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", fKey, "-out", fCert});
        if (made.exitCode != 0)
            throw std::runtime_error("openssl could not make the front's certificate: " + made.err);
        // The port is chosen before nghttpx starts, because it goes on nghttpx's command line.
        fPort = freePort();
        // --conf=/dev/null keeps any default configuration file out, and the key and certificate
        // come last as nghttpx's positional arguments.
        std::vector<std::string> args = {"nghttpx",
                                         "--conf=/dev/null",
                                         "--frontend=127.0.0.1," + std::to_string(fPort),
                                         "--backend=127.0.0.1," + std::to_string(backendPort),
                                         "--workers=1",
                                         // As nginx does: a batch of uploads must not wait for the
                                         // connection's window to open after its first 64 KiB.
                                         "--frontend-http2-connection-window-size=16777216",
                                         "--no-ocsp",
                                         "--errorlog-file=/dev/null",
                                         fKey,
                                         fCert};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // nghttpx gets the test's own environment and no file actions, so it inherits the test's
        // standard descriptors.
        if (posix_spawnp(&fPid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start nghttpx (tools/deps.sh installs nghttp2-proxy)");
        // Returns only once nghttpx accepts connections, so port() is ready for a client as soon
        // as construction ends.
        waitUntilListening();
    }
    // waitpid after SIGTERM reaps the child, so no exited process is left behind.
    ~TlsFront() {
        kill(fPid, SIGTERM);
        int status = 0;
        waitpid(fPid, &status, 0);
    }
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    int port() const { return fPort; }
    const std::string& certificate() const { return fCert; }

private:
    // Binding to port 0 lets the kernel pick a free loopback port, which getsockname reads back
    // before the socket is closed.
    static int freePort() {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        close(fd);
        return ntohs(a.sin_port);
    }
    // Tries to connect every 50 ms, up to 200 times, about ten seconds in all, and fails at once
    // if nghttpx has already exited rather than waiting out the tries.
    void waitUntilListening() const {
        for (int tries = 0; tries < 200; ++tries) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(fPort));
            bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            close(fd);
            if (up)
                return;
            int status = 0;
            // With WNOHANG, waitpid returns the pid only once the child has ended and 0 while it
            // still runs.
            if (waitpid(fPid, &status, WNOHANG) == fPid)
                throw std::runtime_error("nghttpx ended at start");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("nghttpx did not start listening");
    }

    std::string fCert, fKey;
    int fPort = 0;
    pid_t fPid = -1;
};
