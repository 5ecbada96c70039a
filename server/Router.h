// The routes of the server by path and method; knows which methods a path allows.
#pragma once

#include "Endpoint.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace mosspost::server {

struct Route {
    Endpoint endpoint;
    std::size_t maxBody = Endpoint::kMaxBody;
    // True for a request quick enough to answer on the event loop; the others, which may block on the
    // store or compute for long, go to the workers. Unset: always the workers.
    std::function<bool(const HttpRequest&)> onLoop = nullptr;
    // A short read of a local store (indexed lookups, no write): it may run on a loop thread with a turn
    // free (LoopShare) instead of on a worker.
    bool shortRead = false;
    // Store work that waits without holding a thread: started on the loop, it later hands back, on any
    // thread, how to finish the reply (run like the endpoint's work, so it may throw), or nothing, and the
    // endpoint then runs on a worker as usual. False when it did not start: the request then goes on as
    // if this were unset.
    using Finish = std::function<Reply()>;
    using Then = std::function<void(std::optional<Finish>)>;
    std::function<bool(const HttpRequest&, Then)> startWaiting = nullptr;
    // Spare capacity reserved behind the body as it is read, for a handler that reads it in blocks.
    std::size_t bodyPadding = 0;
    // True for a request that stretches a pass phrase into a key: it runs on the key-work pool, one per
    // client address at a time. Unset: never.
    std::function<bool(const HttpRequest&)> derivesKey = nullptr;

    static bool always(const HttpRequest&) { return true; }
};

class Router {
public:
    void add(const std::string& method, const std::string& path, Route route);

    // The route for the request, or nullptr.
    const Route* find(const std::string& method, const std::string& path) const;
    // Without a route: 404 for an unknown path, else 405 with an Allow header.
    HttpReply refusal(const std::string& path) const;

private:
    std::map<std::string, std::map<std::string, Route>> paths_; // path -> method -> route
};

} // namespace mosspost::server
