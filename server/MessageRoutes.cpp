/*
 * Serves PUT Message. It takes the client id from the guard, reads the body into a MessageRecord
 * and opens the drop for that client. It then checks the role against the drop type and stores the
 * message with the drop's message cap and ttl.
 */
#include "MessageRoutes.h"

#include "ApiError.h"
#include "JsonRequest.h"
#include "Permissions.h"
#include "WallClock.h"
#include "rules/Limits.h"

namespace mosspost::server {

void MessageRoutes::mount(Router& router, const std::string& base) {
    router.add("PUT", base + "/Message",
               {Endpoint("Message", [this](const HttpRequest& req) { return post(req); })});
}

MessageRecord MessageRoutes::readMessage(const std::string& text) {
    const JsonRequest body(text);
    MessageRecord msg;
    msg.dropId = body.text("dropID", rules::kMaxIdBytes);
    msg.author = body.text("author", rules::kMaxLabelBytes);
    msg.body = body.text("message", rules::kMaxPayloadBytes);
    msg.blobType = body.text("msgBlobType", rules::kMaxLabelBytes);
    msg.blob = body.text("msgBlob", rules::kMaxPayloadBytes);
    return msg;
}

Reply MessageRoutes::post(const HttpRequest& req) {
    const auto clientId = guard_.clientOf(req);
    MessageRecord msg = readMessage(req.body);
    const auto [drop, role] = access_.open(msg.dropId, clientId);
    // The message is stored under the id of the drop that was opened, not the text the body
    // carried.
    msg.dropId = drop.dropId;
    if (!Permissions::canAddMessages(drop.type, role)) {
        throw ApiError(403, "this role may not add messages to this drop");
    }
    // The time comes from the server clock, never from the body.
    msg.createdAt = WallClock::now();
    const auto id = messages_.add(msg, drop.maxMsg, drop.ttlDays);
    // Replies 201 with the number the store gave the new message.
    return {201, {{"code", 201}, {"msgID", id}}};
}

} // namespace mosspost::server
