/*
 * Parses the command line into ServerOptions with CLI11: options write into the struct or into
 * local strings, the listen address and proxy ranges are checked as they parse, and afterwards the
 * local strings choose the transport while dataFolder() fills the defaults. A parse error, help
 * included, comes back as an exit code with no options.
 */
#include "ServerOptions.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace mosspost::server {

namespace {

void splitListen(const std::string& listen, ServerOptions& out) {
    // rfind keeps an IPv6 host whole: "[::1]:8443" splits at the last colon into "[::1]" and
    // "8443".
    const auto colon = listen.rfind(':');
    // Refuses a missing colon, an empty host (":80") and an empty port ("host:").
    if (colon == std::string::npos || colon == 0 || colon + 1 == listen.size()) {
        throw CLI::ValidationError("--listen", "expected HOST:PORT, got '" + listen + "'");
    }
    std::string host = listen.substr(0, colon);
    // Brackets go only when something lies between them, so "[::1]" becomes "::1" while "[]"
    // stays.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const std::string portText = listen.substr(colon + 1);
    // Digits only and at most five of them keep stoi from throwing before the 65535 test; "0"
    // passes and asks for a free port.
    if (portText.find_first_not_of("0123456789") != std::string::npos || portText.size() > 5 ||
        std::stoi(portText) > 65535) {
        throw CLI::ValidationError("--listen", "bad port '" + portText + "'");
    }
    out.host = host;
    out.port = std::stoi(portText);
}

void addHttpLimits(CLI::App& app, HttpLimits& http) {
    app.add_option("--max-connections", http.maxConnections,
                   "open connections at most; more are answered 503")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20))
        ->capture_default_str();
    app.add_option("--max-per-ip", http.maxPerAddress,
                   "open connections per client address at most; 0 for no cap (behind a proxy)")
        ->capture_default_str();
    // Each callback holds a reference into the HttpLimits being filled, which lives for the whole
    // parse.
    const auto seconds = [](std::chrono::seconds& into) {
        return [&into](const std::int64_t& value) { into = std::chrono::seconds(value); };
    };
    app.add_option_function<std::int64_t>("--header-timeout", seconds(http.headerTimeout),
                                          "seconds a client has to send a request head (default 10)")
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{3600}));
    app.add_option_function<std::int64_t>("--idle-timeout", seconds(http.idleTimeout),
                                          "seconds an idle kept-alive connection stays open (default 30)")
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{3600}));
    app.add_option("--workers", http.workers, "threads for requests that use the store")
        ->check(CLI::Range(std::size_t{1}, std::size_t{256}))
        ->capture_default_str();
}

} // namespace

std::filesystem::path ServerOptions::dataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
        return std::filesystem::path(xdg) / "mosspost-server";
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        throw std::runtime_error("neither XDG_DATA_HOME nor HOME is set; pass --db and a transport");
    }
    return std::filesystem::path(home) / ".local" / "share" / "mosspost-server";
}

std::optional<ServerOptions> ServerOptions::parse(int argc, char** argv, int& exitCode) {
    CLI::App app{"Mosspost service: serves /MosspostAPI and /rxAPI over HTTPS or HTTP"};
    ServerOptions out;
    std::string listen = "127.0.0.1:8443";
    std::string cert;
    std::string key;
    std::string selfSigned;
    bool http = false;
    app.add_option("--listen", listen, "HOST:PORT to listen on; port 0 picks a free port")
        ->capture_default_str();
    app.add_option("--db", out.databaseUrl,
                   "sqlite:PATH or postgresql://USER@HOST:PORT/DB (default: SQLite in the data folder)");
    auto* certOpt = app.add_option("--tls-cert", cert, "PEM certificate file");
    auto* keyOpt = app.add_option("--tls-key", key, "PEM private key file");
    auto* selfOpt = app.add_option("--self-signed", selfSigned,
                                   "make (once) and use DIR/server.crt and DIR/server.key for localhost");
    auto* httpOpt = app.add_flag("--http", http, "plain HTTP without TLS");
    app.add_option("--token-ttl", out.tokenLifetime, "login token lifetime in seconds")
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{10} * 365 * rules::kSecondsPerDay))
        ->capture_default_str();
    addHttpLimits(app, out.http);
    app.add_option("--register-limit", out.registrationsPerMinute,
                   "registrations one address may start per minute; 0 for no limit")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    // Each range is added as it is parsed; a malformed one becomes a CLI validation error and so
    // ends the program with a usage message like any bad option.
    app.add_option_function<std::vector<std::string>>(
           "--trusted-proxy",
           [&out](const std::vector<std::string>& ranges) {
               for (const auto& range : ranges) {
                   try {
                       out.trustedProxies.add(range);
                   } catch (const std::invalid_argument& e) {
                       throw CLI::ValidationError("--trusted-proxy", e.what());
                   }
               }
           },
           "CIDR of a front end whose X-Forwarded-For names the client for the per-address limits; "
           "repeatable")
        ->type_name("CIDR")
        ->allow_extra_args(false);
    app.add_option("--page-cache-mib", out.pageCacheMib,
                   "MiB for the store's cache of recently read drop pages; 0 turns it off")
        ->check(CLI::Range(0, 65536))
        ->capture_default_str();
    // Certificate and key only come together; --http rules out both TLS choices, and --self-signed
    // rules out given files.
    certOpt->needs(keyOpt);
    keyOpt->needs(certOpt);
    httpOpt->excludes(certOpt)->excludes(selfOpt);
    selfOpt->excludes(certOpt);
    try {
        app.parse(argc, argv);
        // splitListen sits inside the try so a bad --listen is reported like a CLI11 parse error.
        splitListen(listen, out);
    } catch (const CLI::ParseError& e) {
        exitCode = app.exit(e);
        return std::nullopt;
    }
    // dataFolder() throws when neither variable is set, which matters only without --db.
    if (out.databaseUrl.empty()) {
        out.databaseUrl = "sqlite:" + (dataFolder() / "mosspost.db").string();
    }
    // --http wins; otherwise a certificate means the given files, its key required with it, and
    // with neither the server uses a self-signed pair in --self-signed's folder or the data
    // folder.
    if (http) {
        out.transport = Transport::Http;
    } else if (!cert.empty()) {
        out.transport = Transport::TlsFiles;
        out.tlsCert = cert;
        out.tlsKey = key;
    } else {
        out.transport = Transport::SelfSigned;
        out.selfSignedDir = selfSigned.empty() ? dataFolder() : std::filesystem::path(selfSigned);
    }
    return out;
}

} // namespace mosspost::server
