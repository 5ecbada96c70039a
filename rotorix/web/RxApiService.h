// The cipher operations behind the routes, JSON in and JSON out; failures are RxApiError.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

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
    static nlohmann::json encrypt(const nlohmann::json& body);
    static nlohmann::json decrypt(const nlohmann::json& body);
    static nlohmann::json createKey(const KeyRequest& request);
    static nlohmann::json extractKey(const nlohmann::json& body);
};

} // namespace rotorix::web
