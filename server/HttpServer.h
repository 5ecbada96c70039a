// The HTTP(S) listener: one event loop holds every connection, a bounded pool runs the route work.
#pragma once

#include "ConnectionLimits.h"
#include "HttpLimits.h"
#include "HttpSession.h"
#include "RequestLog.h"
#include "Router.h"
#include "SessionRegistry.h"
#include "TlsSetup.h"
#include "WorkerPool.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace mosspost::server {

class HttpServer {
public:
    // tls: certificate and key for HTTPS; none for plain HTTP.
    HttpServer(const Router& router, const RequestLog& log, const HttpLimits& limits,
               const std::optional<TlsFiles>& tls, const TrustedProxies& proxies);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on host:port (0 picks a free port) and returns the port.
    int bind(const std::string& host, int port);
    // Serves until stop(); requests in progress finish first, within the limits' shutdown grace.
    void run(std::size_t loopThreads);
    // Thread-safe and repeatable.
    void stop();
    // The event loop's executor, for work that waits on it rather than on a thread.
    boost::asio::any_io_executor executor() { return loop_.get_executor(); }

private:
    void accept();
    void onAccept(boost::beast::error_code ec, boost::asio::ip::tcp::socket socket);
    void startSession(boost::asio::ip::tcp::socket socket, ConnectionLimits::Ticket ticket, std::string peer,
                      std::optional<std::string> refusal);
    void watchShutdown();

    const HttpLimits limits_;
    ConnectionLimits connections_;
    ConnectionLimits refusing_;
    SessionRegistry registry_;
    std::unique_ptr<boost::asio::ssl::context> tls_;
    boost::asio::io_context loop_;
    boost::asio::strand<boost::asio::io_context::executor_type> acceptStrand_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer acceptRetry_;
    BodyBudget bodies_;
    WorkerPool workers_; // after the loop: joined first, while the loop its jobs post to still exists
    KeyWorkPool keyWork_;
    LoopShare loopShare_;
    const TrustedProxies proxies_;
    SessionContext context_;
    std::mutex stopMutex_;
    std::condition_variable stopWake_;
    bool stopRequested_ = false;
    bool finished_ = false;
    std::thread watchdog_;
};

} // namespace mosspost::server
