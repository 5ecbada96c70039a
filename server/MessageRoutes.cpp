#include "MessageRoutes.h"

#include "ApiError.h"
#include "JsonRequest.h"
#include "Permissions.h"
#include "WallClock.h"

namespace mosspost::server {

namespace {

constexpr std::size_t kMaxIdBytes = 64;
constexpr std::size_t kMaxLabelBytes = 1024;

} // namespace

void MessageRoutes::mount(Router& router, const std::string& base) {
    router.add("PUT", base + "/Message",
               {Endpoint("Message", [this](const HttpRequest& req) { return post(req); })});
}

MessageRecord MessageRoutes::readMessage(const std::string& text) {
    const JsonRequest body(text);
    MessageRecord msg;
    msg.dropId = body.text("dropID", kMaxIdBytes);
    msg.author = body.text("author", kMaxLabelBytes);
    msg.body = body.text("message", kMaxText);
    msg.blobType = body.text("msgBlobType", kMaxLabelBytes);
    msg.blob = body.text("msgBlob", kMaxText);
    return msg;
}

Reply MessageRoutes::post(const HttpRequest& req) {
    const auto clientId = guard_.clientOf(req);
    MessageRecord msg = readMessage(req.body);
    const auto [drop, role] = access_.open(msg.dropId, clientId);
    msg.dropId = drop.dropId;
    if (!Permissions::canAddMessages(drop.type, role)) {
        throw ApiError(403, "this role may not add messages to this drop");
    }
    msg.createdAt = WallClock::now();
    const auto id = messages_.add(msg, drop.maxMsg, drop.ttlDays);
    return {201, {{"code", 201}, {"msgID", id}}};
}

} // namespace mosspost::server
