// Certificate files for the HTTPS listener; a self-signed one for localhost is made once and reused.
#pragma once

#include <filesystem>

namespace mosspost::server {

struct TlsFiles {
    std::filesystem::path cert;
    std::filesystem::path key;
};

class TlsSetup {
public:
    // DIR/server.crt and DIR/server.key, made when missing: an EC P-256 key and a certificate for
    // DNS:localhost and IP:127.0.0.1, valid for ten years.
    static TlsFiles selfSigned(const std::filesystem::path& dir);

private:
    static void makeSelfSigned(const TlsFiles& files);
};

} // namespace mosspost::server
