#include "ServiceHost.h"

#include "Endpoint.h"
#include "RxApiRoutes.h"
#include "Schema.h"
#include "TlsSetup.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>

namespace mosspost::server {

namespace {

const std::string kRxBase = "/rxAPI";

std::string resourceOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string reasonFor(int status) {
    switch (status) {
    case 400:
        return "bad request";
    case 404:
        return "no such resource";
    case 405:
        return "method not allowed";
    case 413:
        return "request body too large";
    default:
        return "request failed";
    }
}

std::uint64_t declaredLength(const httplib::Request& req) {
    const std::string text = req.get_header_value("Content-Length");
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

bool isMosspostPath(const std::string& path) {
    const std::string base = std::string(MosspostService::kBase) + "/";
    return path.rfind(base, 0) == 0;
}

} // namespace

ServiceHost::ServiceHost(const ServerOptions& options, std::shared_ptr<spdlog::logger> logger)
    : options_(options), log_(std::move(logger)) {
    db_ = std::make_unique<Database>(options_.databaseUrl, kConnections);
    Schema::ensure(*db_);
    service_ = std::make_unique<MosspostService>(*db_, options_);
    http_ = makeServer();
    installHooks();
    service_->mount(*http_);
    rotorix::web::mountRxApi(*http_, kRxBase);
}

ServiceHost::~ServiceHost() = default;

std::unique_ptr<httplib::Server> ServiceHost::makeServer() const {
    std::unique_ptr<httplib::Server> server;
    if (options_.transport == ServerOptions::Transport::Http) {
        server = std::make_unique<httplib::Server>();
    } else {
        const TlsFiles files = options_.transport == ServerOptions::Transport::TlsFiles
                                   ? TlsFiles{options_.tlsCert, options_.tlsKey}
                                   : TlsSetup::selfSigned(options_.selfSignedDir);
        server = std::make_unique<httplib::SSLServer>(files.cert.c_str(), files.key.c_str());
    }
    if (!server->is_valid()) {
        throw std::runtime_error("cannot set up TLS with the given certificate and key");
    }
    return server;
}

void ServiceHost::installHooks() {
    const std::size_t workers = kWorkers;
    http_->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    http_->set_payload_max_length(rotorix::web::kMaxBodySize);
    // Headers and body go out in separate writes; without this, Nagle holds the body back ~40 ms.
    http_->set_tcp_nodelay(true);
    http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        log_.markStart();
        // Refuse an oversized Mosspost body before reading it.
        if (isMosspostPath(req.path) && declaredLength(req) > Endpoint::kMaxBody) {
            res.set_header("Connection", "close");
            Endpoint::sendError(res, 413, resourceOf(req.path), "the request body is larger than 1 MiB");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http_->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
            if (res.body.empty()) {
                Endpoint::sendError(res, res.status, resourceOf(req.path), reasonFor(res.status));
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
    http_->set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
        Endpoint::sendError(res, 500, resourceOf(req.path), "internal error");
    });
    http_->set_logger(
        [this](const httplib::Request& req, const httplib::Response& res) { log_.write(req, res); });
}

std::string ServiceHost::bind() {
    int port = options_.port;
    if (port == 0) {
        port = http_->bind_to_any_port(options_.host);
        if (port < 0) {
            throw std::runtime_error("cannot listen on " + options_.host);
        }
    } else if (!http_->bind_to_port(options_.host, port)) {
        throw std::runtime_error("cannot listen on " + options_.host + ":" + std::to_string(port));
    }
    const bool ipv6 = options_.host.find(':') != std::string::npos;
    const std::string host = ipv6 ? "[" + options_.host + "]" : options_.host;
    const char* scheme = options_.transport == ServerOptions::Transport::Http ? "http" : "https";
    return std::string(scheme) + "://" + host + ":" + std::to_string(port);
}

void ServiceHost::run() {
    http_->listen_after_bind();
}

void ServiceHost::stop() {
    http_->stop();
}

} // namespace mosspost::server
