// The cipher operations behind the routes, JSON text in and JSON text out; failures are RxApiError.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rotorix::web {

struct Workspace;

struct KeyRequest {
    std::string action;
    std::string walzen;
    std::string kerben;
    std::string pass;
    std::string keytype;
};

class RxApiService {
public:
    // Encrypt and Decrypt bodies up to this size take microseconds under a clear key.
    static constexpr std::size_t kQuickBody = 16 * 1024;

    // True for an Encrypt or Decrypt body whose work is small and bounded: a small body and no pass
    // phrase (opening a protected key runs its key derivation, whose cost the key decides). A body that
    // is not even a JSON object is quick too: it is refused at once.
    static bool isQuick(std::string_view body);
    // False only for an Encrypt or Decrypt body that certainly names no pass phrase. A large body is not
    // parsed for it: it may name one unless neither "pass" nor a \u escape (which could spell it) occurs.
    static bool mayOpenKey(std::string_view body);
    static std::string encrypt(std::string_view body);
    static std::string decrypt(std::string_view body);
    // The same in a kept workspace (see WorkspacePool); a body with RequestBody::kPadding bytes of spare
    // capacity is read where it lies.
    static std::string encrypt(const std::string& body, Workspace& workspace);
    static std::string decrypt(const std::string& body, Workspace& workspace);
    static std::string createKey(const KeyRequest& request);
    static std::string extractKey(std::string_view body);
};

} // namespace rotorix::web
