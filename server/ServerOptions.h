// Command-line options of mosspost-server.
#pragma once

#include "HttpLimits.h"
#include "TrustedProxies.h"
#include "rules/Limits.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace mosspost::server {

struct ServerOptions {
    enum class Transport { Http, TlsFiles, SelfSigned };

    std::string host = "127.0.0.1";
    int port = 8443;
    std::string databaseUrl;
    Transport transport = Transport::SelfSigned;
    std::filesystem::path tlsCert;
    std::filesystem::path tlsKey;
    std::filesystem::path selfSignedDir;
    std::int64_t tokenLifetime = rules::kSecondsPerDay;
    HttpLimits http;
    int registrationsPerMinute = 30; // per address; 0 for no limit
    // Peers whose X-Forwarded-For names the client (a front end); empty: the header is ignored.
    TrustedProxies trustedProxies;
    int pageCacheMib = 32; // each store's cache of drop pages; 0 turns it off

    // The options, or nothing when the program should end with exitCode (help, usage errors).
    static std::optional<ServerOptions> parse(int argc, char** argv, int& exitCode);
    // $XDG_DATA_HOME/mosspost-server, else ~/.local/share/mosspost-server.
    static std::filesystem::path dataFolder();
};

} // namespace mosspost::server
