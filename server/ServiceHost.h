// The server process: store, Mosspost routes, /rxAPI routes, request log and the HTTP(S) listener.
#pragma once

#include "CipherRoutes.h"
#include "Database.h"
#include "HttpServer.h"
#include "MosspostService.h"
#include "PgReadPool.h"
#include "RequestLog.h"
#include "Router.h"
#include "ServerOptions.h"

#include <spdlog/logger.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

namespace mosspost::server {

class ServiceHost {
public:
    ServiceHost(const ServerOptions& options, std::shared_ptr<spdlog::logger> logger);
    ~ServiceHost();

    // Binds the listening socket and returns the URL it answers on.
    std::string bind();
    // Answers requests until stop(); in-flight requests finish first.
    void run();
    void stop();
    MosspostService& service() { return *service_; }

private:
    HttpLimits limits() const;

    ServerOptions options_;
    RequestLog log_;
    // One event-loop thread per core, up to four.
    std::size_t loopThreads_ = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::unique_ptr<Database> db_;
    std::unique_ptr<MosspostService> service_;
    CipherRoutes cipherRoutes_;
    Router router_;
    std::unique_ptr<HttpServer> http_; // stops before the store goes
    // On PostgreSQL, drop reads that wait on the event loop: gone before the loop they wait on.
    std::unique_ptr<PgReadPool> pgReads_;
};

} // namespace mosspost::server
