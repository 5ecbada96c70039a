// The HTTP(S) server process: store, Mosspost routes, /rxAPI routes, logging and limits.
#pragma once

#include "Database.h"
#include "MosspostService.h"
#include "RequestLog.h"
#include "ServerOptions.h"

#include <httplib.h>
#include <spdlog/logger.h>

#include <memory>
#include <string>

namespace mosspost::server {

class ServiceHost {
public:
    static constexpr std::size_t kWorkers = 16;
    static constexpr std::size_t kConnections = 8;

    ServiceHost(const ServerOptions& options, std::shared_ptr<spdlog::logger> logger);
    ~ServiceHost();

    // Binds the listening socket and returns the URL it answers on.
    std::string bind();
    // Answers requests until stop(); in-flight requests finish first.
    void run();
    void stop();
    MosspostService& service() { return *service_; }

private:
    std::unique_ptr<httplib::Server> makeServer() const;
    void installHooks();

    ServerOptions options_;
    RequestLog log_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<MosspostService> service_;
    std::unique_ptr<httplib::Server> http_; // declared last: stops before the store goes
};

} // namespace mosspost::server
