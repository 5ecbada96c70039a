#include "DropRoutes.h"

#include "ApiError.h"
#include "JsonRequest.h"
#include "Permissions.h"
#include "Utf8Text.h"
#include "WallClock.h"

#include <charconv>
#include <regex>

namespace mosspost::server {

namespace {

constexpr std::size_t kMaxIdBytes = 64;
constexpr std::size_t kMaxAliasBytes = 400;
constexpr std::int64_t kDay = 86400;

bool isGuid(const std::string& id) {
    static const std::regex guid(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$");
    return std::regex_match(id, guid);
}

void requireRange(int value, int low, int high, const char* name) {
    if (value < low || value > high) {
        throw ApiError(400, std::string(name) + " must be between " + std::to_string(low) + " and " +
                                std::to_string(high));
    }
}

int queryInteger(const HttpRequest& req, const char* name, int fallback) {
    if (!req.hasParam(name)) {
        return fallback;
    }
    const std::string text = req.param(name);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        throw ApiError(400, std::string("query parameter ") + name + " must be an integer");
    }
    return value;
}

nlohmann::json messageJson(const MessageRecord& m) {
    return {{"msgID", m.msgId},
            {"dropID", m.dropId},
            {"author", m.author},
            {"message", m.body},
            {"msgBlobType", m.blobType},
            {"msgBlob", m.blob},
            {"msgDate", WallClock::localDate(m.createdAt)},
            {"msgTime", WallClock::localTime(m.createdAt)}};
}

} // namespace

void DropRoutes::mount(Router& router, const std::string& base) {
    router.add("POST", base + "/Drop",
               {Endpoint("Drop", [this](const HttpRequest& req) { return create(req); })});
    router.add("GET", base + "/Drop",
               {Endpoint("Drop", [this](const HttpRequest& req) { return read(req); })});
    router.add("DELETE", base + "/Drop",
               {Endpoint("Drop", [this](const HttpRequest& req) { return act(req); })});
}

DropRecord DropRoutes::readNewDrop(const std::string& text) {
    const JsonRequest body(text);
    DropRecord drop;
    drop.dropId = body.text("dropID", kMaxIdBytes);
    drop.alias = body.text("alias", kMaxAliasBytes);
    drop.type = body.integer("type");
    drop.ttlDays = body.integer("ttl");
    drop.maxMsg = body.integer("maxMsg");
    if (!isGuid(drop.dropId)) {
        throw ApiError(400, "dropID must be a GUID");
    }
    const auto aliasLength = Utf8Text::length(drop.alias);
    if (aliasLength < 1 || aliasLength > 100) {
        throw ApiError(400, "alias must be 1 to 100 characters");
    }
    requireRange(drop.type, 0, 4, "type");
    requireRange(drop.ttlDays, 1, 365, "ttl");
    requireRange(drop.maxMsg, 1, 1000, "maxMsg");
    return drop;
}

DropAction DropRoutes::readAction(const std::string& text) {
    const JsonRequest body(text);
    DropAction action;
    action.dropId = body.text("dropID", kMaxIdBytes);
    const auto verb = body.text("action", 16);
    if (verb != "CHECK" && verb != "DELETE") {
        throw ApiError(400, "action must be CHECK or DELETE");
    }
    action.check = verb == "CHECK";
    return action;
}

Reply DropRoutes::create(const HttpRequest& req) {
    const auto clientId = guard_.clientOf(req);
    const DropRecord drop = readNewDrop(req.body);
    if (!drops_.create(drop, clientId, WallClock::now())) {
        throw ApiError(409, "a drop with this dropID exists");
    }
    return {201, {{"code", 201}, {"dropID", drop.dropId}}};
}

Reply DropRoutes::read(const HttpRequest& req) {
    const auto clientId = guard_.clientOf(req);
    if (!req.hasParam("dropid")) {
        throw ApiError(400, "missing query parameter dropid");
    }
    const int msgmax = queryInteger(req, "msgmax", 0);
    const auto [drop, role] = access_.open(req.param("dropid"), clientId);
    const std::int64_t since = WallClock::now() - drop.ttlDays * kDay;
    nlohmann::json messages = nlohmann::json::array();
    for (const auto& m : messages_.newest(drop.dropId, std::min(msgmax, drop.maxMsg), since)) {
        messages.push_back(messageJson(m));
    }
    const auto latest = messages_.latest(drop.dropId, since);
    nlohmann::json data = {{"dropID", drop.dropId},
                           {"alias", drop.alias},
                           {"type", drop.type},
                           {"role", role},
                           {"ttl", drop.ttlDays},
                           {"maxMsg", drop.maxMsg},
                           {"latestMsgDate", latest ? WallClock::localDate(*latest) : "NULL"},
                           {"latestMsgTime", latest ? WallClock::localTime(*latest) : "NULL"},
                           {"messages", messages}};
    return {200, {{"code", 200}, {"mosspostData", data}}};
}

Reply DropRoutes::act(const HttpRequest& req) {
    const auto clientId = guard_.clientOf(req);
    const DropAction action = readAction(req.body);
    const auto visible = access_.open(action.dropId, clientId);
    const bool owner = Permissions::isOwner(visible.role);
    if (action.check) {
        return owner ? Reply{202, {{"code", 202}}} : Reply{200, {{"code", 200}}};
    }
    if (!owner) {
        throw ApiError(403, "only the drop's owner may delete it");
    }
    drops_.remove(action.dropId);
    return {200, {{"code", 200}}};
}

} // namespace mosspost::server
