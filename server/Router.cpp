/*
 * Keeps routes in a two-level map, path then method: add() fills it, find() needs both keys to
 * match, and refusal() builds the 404 or 405 reply once find() has returned nullptr.
 */
#include "Router.h"

#include <stdexcept>

namespace mosspost::server {

void Router::add(const std::string& method, const std::string& path, Route route) {
    // operator[] creates the path's method map on first use; a second route for the same pair
    // throws instead of replacing the first.
    if (!paths_[path].emplace(method, std::move(route)).second) {
        throw std::logic_error("route mounted twice: " + method + " " + path);
    }
}

const Route* Router::find(const std::string& method, const std::string& path) const {
    const auto at = paths_.find(path);
    if (at == paths_.end()) {
        return nullptr;
    }
    const auto route = at->second.find(method);
    return route == at->second.end() ? nullptr : &route->second;
}

HttpReply Router::refusal(const std::string& path) const {
    const auto at = paths_.find(path);
    if (at == paths_.end()) {
        return Endpoint::error(404, Endpoint::resourceOf(path), "no such resource");
    }
    std::string allow;
    // The inner map is ordered, so Allow lists the methods alphabetically, e.g. "GET, POST".
    for (const auto& [method, route] : at->second) {
        allow += (allow.empty() ? "" : ", ") + method;
    }
    HttpReply reply = Endpoint::error(405, Endpoint::resourceOf(path), "method not allowed; use " + allow);
    reply.headers.emplace_back("Allow", allow);
    return reply;
}

} // namespace mosspost::server
