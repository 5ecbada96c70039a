// mosspost-slowlink: a loopback proxy that delays each direction, for trying the client over a slow link.
#include "SlowLinkProxy.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>

namespace {

struct Target {
    std::string host;
    int port = 0;
};

Target parseTarget(const std::string& text) {
    // The last colon separates the port, so "[::1]:8080" keeps the colons of its host; a colon
    // first or last means an empty host or an empty port.
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        throw CLI::ValidationError("--to", "expected HOST:PORT, got '" + text + "'");
    }
    Target target{text.substr(0, colon), 0};
    // stoi throws invalid_argument or out_of_range, and both are logic_errors; "80x" parses 2 of 3
    // characters and is rejected.
    try {
        std::size_t used = 0;
        target.port = std::stoi(text.substr(colon + 1), &used);
        if (used != text.size() - colon - 1) {
            throw std::invalid_argument("trailing characters");
        }
    } catch (const std::logic_error&) {
        throw CLI::ValidationError("--to", "the port of '" + text + "' is not a number");
    }
    // "[::1]" becomes "::1" so getaddrinfo gets a bare address; "[]" is left as it is.
    if (target.host.size() > 2 && target.host.front() == '[' && target.host.back() == ']') {
        target.host = target.host.substr(1, target.host.size() - 2);
    }
    return target;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Forwards 127.0.0.1 to a target, delivering each chunk D ms after it arrived in either direction"};
    std::string to;
    int delayMs = 25;
    app.add_option("--to", to, "Where to forward, HOST:PORT")->required();
    app.add_option("--delay-ms", delayMs,
                   "Delay of each direction in milliseconds (a round trip costs twice)")
        ->check(CLI::Range(0, 600000));
    CLI11_PARSE(app, argc, argv);

    // The signals are taken by sigwait below, never by a handler racing the proxy's thread.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    // Threads inherit the signal mask, so blocking before the proxy starts its thread keeps the
    // signals from being delivered to that thread.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    try {
        Target target = parseTarget(to);
        SlowLinkProxy proxy(target.host, target.port, delayMs);
        std::cout << "listening on 127.0.0.1:" << proxy.port() << std::endl;
        int signal = 0;
        // Blocks until SIGTERM or SIGINT; the proxy is destroyed at the end of this block, after
        // the counts are printed.
        sigwait(&stop, &signal);
        // What the link carried, for a benchmark to quote beside its times.
        std::cerr << "connections " << proxy.connections() << ", HTTP/1 requests " << proxy.requests()
                  << ", round trips " << proxy.roundTrips() << std::endl;
    } catch (const CLI::Error& e) {
        // Errors from parseTarget reach here as CLI::ValidationError and get CLI11's usual message
        // and exit code.
        return app.exit(e);
    } catch (const std::exception& e) {
        std::cerr << "mosspost-slowlink: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
