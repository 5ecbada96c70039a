// The cipher operations behind the routes, JSON text in and JSON text out; failures are RxApiError.
#pragma once

#include <string>
#include <string_view>

namespace rotorix::web {

struct KeyRequest {
    std::string action;
    std::string walzen;
    std::string kerben;
    std::string pass;
    std::string keytype;
};

class RxApiService {
public:
    static std::string encrypt(std::string_view body);
    static std::string decrypt(std::string_view body);
    static std::string createKey(const KeyRequest& request);
    static std::string extractKey(std::string_view body);
};

} // namespace rotorix::web
