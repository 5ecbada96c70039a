#include "ServiceHost.h"

#include "OpenFileLimit.h"
#include "PgDropRead.h"
#include "Schema.h"
#include "TlsSetup.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <thread>

namespace mosspost::server {

namespace {

const std::string kRxBase = "/rxAPI";
// Descriptors kept back from connections for the store, the log and accepting.
constexpr std::size_t kSpareFiles = 64;

std::optional<TlsFiles> tlsFiles(const ServerOptions& options) {
    switch (options.transport) {
    case ServerOptions::Transport::Http:
        return std::nullopt;
    case ServerOptions::Transport::TlsFiles:
        return TlsFiles{options.tlsCert, options.tlsKey};
    case ServerOptions::Transport::SelfSigned:
        break;
    }
    return TlsSetup::selfSigned(options.selfSignedDir);
}

} // namespace

ServiceHost::ServiceHost(const ServerOptions& options, std::shared_ptr<spdlog::logger> logger)
    : options_(options), log_(std::move(logger)) {
    const HttpLimits http = limits();
    // One store connection per worker and one for the sweeper; on SQLite one per loop thread too, for the
    // short reads there. PostgreSQL's reads on the loop have connections of their own (below).
    const std::string& url = options_.databaseUrl;
    const bool postgresql = Database::backendOf(url) == Database::Backend::Postgresql;
    db_ = std::make_unique<Database>(url, http.workers + (postgresql ? 0 : loopThreads_) + 1);
    Schema::ensure(*db_);
    service_ = std::make_unique<MosspostService>(*db_, options_);
    service_->mount(router_);
    cipherRoutes_.mount(router_, kRxBase);
    http_ = std::make_unique<HttpServer>(router_, log_, http, tlsFiles(options_), options_.trustedProxies);
    if (db_->backend() == Database::Backend::Postgresql) {
        // A PostgreSQL read waits on the network; with its statements pipelined on the event loop, no
        // thread waits with it, and the reads of several requests share the connection's round trips.
        pgReads_ = std::make_unique<PgReadPool>(http_->executor(), options_.databaseUrl, loopThreads_,
                                                PgDropRead::setup(), PgDropRead::statements());
        service_->readDropsThrough(*pgReads_);
    }
}

ServiceHost::~ServiceHost() = default;

HttpLimits ServiceHost::limits() const {
    HttpLimits limits = options_.http;
    // Key derivations keep at least half the cores free for everything else.
    limits.keyWorkers =
        std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, limits.keyWorkers);
    const std::size_t files = OpenFileLimit::raise();
    const std::size_t room =
        files > kSpareFiles + limits.maxRefusing ? files - kSpareFiles - limits.maxRefusing : 1;
    if (limits.maxConnections > room) {
        spdlog::warn("the open-file limit ({}) allows only {} connections", files, room);
        limits.maxConnections = room;
    }
    return limits;
}

std::string ServiceHost::bind() {
    const int port = http_->bind(options_.host, options_.port);
    const bool ipv6 = options_.host.find(':') != std::string::npos;
    const std::string host = ipv6 ? "[" + options_.host + "]" : options_.host;
    const char* scheme = options_.transport == ServerOptions::Transport::Http ? "http" : "https";
    return std::string(scheme) + "://" + host + ":" + std::to_string(port);
}

void ServiceHost::run() {
    http_->run(loopThreads_);
}

void ServiceHost::stop() {
    http_->stop();
}

} // namespace mosspost::server
