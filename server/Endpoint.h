// One service route: runs its work and turns every outcome, refusal or fault into a JSON reply.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <string>

namespace mosspost::server {

struct Reply {
    int status = 200;
    nlohmann::json body;
};

class Endpoint {
public:
    static constexpr std::size_t kMaxBody = 1024 * 1024;

    using Work = std::function<Reply(const httplib::Request&)>;

    Endpoint(std::string resource, Work work) : resource_(std::move(resource)), work_(std::move(work)) {}

    void operator()(const httplib::Request& req, httplib::Response& res) const;

    // {"code":N,"message":resource,"errorMsg":reason} with HTTP status N.
    static void sendError(httplib::Response& res, int status, const std::string& resource,
                          const std::string& reason);
    static void sendJson(httplib::Response& res, int status, const nlohmann::json& body);

private:
    std::string resource_;
    Work work_;
};

} // namespace mosspost::server
