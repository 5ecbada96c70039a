// One service route: runs its work and turns every outcome, refusal or fault into a JSON reply.
#pragma once

#include "HttpReply.h"
#include "HttpRequest.h"
#include "rules/Limits.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <string>

namespace mosspost::server {

struct Reply {
    Reply(int _status = 200, nlohmann::json _body = {}) : status(_status), body(std::move(_body)) {}

    int status;
    nlohmann::json body;
    std::string text; // a body already written as JSON text: sent as it is instead of body
};

class Endpoint {
public:
    static constexpr std::size_t kMaxBody = rules::kMaxBodyBytes;

    using Work = std::function<Reply(const HttpRequest&)>;

    Endpoint(std::string resource, Work work) : resource_(std::move(resource)), work_(std::move(work)) {}

    HttpReply operator()(const HttpRequest& req) const;
    // The reply of work done for req in place of the endpoint's own, with the same answers to failures.
    HttpReply finish(const HttpRequest& req, const std::function<Reply()>& work) const;
    const std::string& resource() const { return resource_; }

    // {"code":N,"message":resource,"errorMsg":reason} with HTTP status N.
    static HttpReply error(int status, const std::string& resource, const std::string& reason);
    static HttpReply json(int status, const nlohmann::json& body);
    // The resource named in error replies: the last segment of the path.
    static std::string resourceOf(const std::string& path);

private:
    std::string resource_;
    Work work_;
};

} // namespace mosspost::server
