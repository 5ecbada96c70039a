/*
 * Serves the invite endpoints that mount registers: POST builds an invite, PUT accepts one. create
 * checks the body before touching any store, requires a private drop the caller owns, seals the
 * drop key under the invite password and stores the invite with an expiry. accept asks the store
 * to count the try, opens the sealed key with the password, and redeems the invite for the client
 * before returning the drop id and key. Bad input and permission failures are thrown as ApiError,
 * while refused acceptances come back as replies.
 */
#include "InviteRoutes.h"

#include "ApiError.h"
#include "JsonRequest.h"
#include "Permissions.h"
#include "WallClock.h"
#include "rules/Limits.h"

namespace mosspost::server {

namespace {

constexpr std::int64_t kHour = 3600;

// A refused acceptance is an HTTP 200 reply whose code says why.
Reply refusal(int code, const std::string& reason) {
    return {200, {{"code", code}, {"message", "Invite"}, {"errorMsg", reason}}};
}

} // namespace

void InviteRoutes::mount(Router& router, const std::string& base) {
    router.add("POST", base + "/Invite",
               {Endpoint("Invite", [this](const HttpRequest& req) { return create(req); })});
    router.add("PUT", base + "/Invite",
               {Endpoint("Invite", [this](const HttpRequest& req) { return accept(req); })});
}

InviteOffer InviteRoutes::readOffer(const std::string& text) {
    const JsonRequest body(text);
    InviteOffer offer;
    // Each text member is read with its own byte cap from rules; numbers are read without a cap
    // and range-checked below.
    offer.dropId = body.text("dropID", rules::kMaxIdBytes);
    offer.pass = body.text("pass", rules::kMaxPassBytes);
    offer.comKey = body.text("comKey", rules::kMaxKeyBytes);
    offer.validHours = body.integer("valid");
    offer.role = body.integer("role");
    if (offer.pass.empty()) {
        throw ApiError(400, "an invite needs a password");
    }
    // Both bounds are inclusive, so kMinInviteHours and kMaxInviteHours themselves are accepted.
    if (offer.validHours < rules::kMinInviteHours || offer.validHours > rules::kMaxInviteHours) {
        throw ApiError(400, "valid must be between " + std::to_string(rules::kMinInviteHours) + " and " +
                                std::to_string(rules::kMaxInviteHours) + " hours");
    }
    if (!Permissions::isMember(offer.role)) {
        throw ApiError(400, "role must be 1, 2 or 3");
    }
    return offer;
}

InviteAnswer InviteRoutes::readAnswer(const std::string& text) {
    const JsonRequest body(text);
    InviteAnswer answer;
    answer.invId = body.integer("invID");
    answer.pass = body.text("pass", rules::kMaxPassBytes);
    return answer;
}

Reply InviteRoutes::create(const HttpRequest& req) {
    const auto clientId = guard_.clientOf(req);
    const InviteOffer offer = readOffer(req.body);
    const auto visible = access_.open(offer.dropId, clientId);
    if (!Permissions::isPrivate(visible.drop.type)) {
        throw ApiError(403, "invites exist only for private drops");
    }
    if (!Permissions::isOwner(visible.role)) {
        throw ApiError(403, "only the drop's owner may invite");
    }
    const auto now = WallClock::now();
    InviteRecord invite;
    // The id comes from the record the access check returned, not from the request body.
    invite.dropId = visible.drop.dropId;
    invite.role = offer.role;
    // Hours become seconds on the wall clock: valid 24 gives now + 24 * 3600 = now + 86400. kHour
    // is 64-bit, so the product is computed in 64 bits.
    invite.validUntil = now + offer.validHours * kHour;
    // The drop id is the seal's context, so the sealed key opens only together with this drop's
    // id.
    invite.sealedKey = InviteSeal::seal(offer.pass, offer.comKey, invite.dropId);
    const auto invId = invites_.create(invite, now);
    return {201, {{"code", 201}, {"invID", invId}}};
}

Reply InviteRoutes::accept(const HttpRequest& req) {
    const auto clientId = guard_.clientOf(req);
    const auto [invId, pass] = readAnswer(req.body);
    const auto now = WallClock::now();
    // A number of zero or less never reaches the store. Only a Counted outcome goes on to the
    // password check; every other outcome returns before the seal is opened.
    const auto attempt = invId > 0 ? invites_.countTry(invId, kMaxFailures, now) : InviteTry{};
    switch (attempt.outcome) {
    case InviteTry::Outcome::Counted:
        break;
    case InviteTry::Outcome::Unknown:
        // An unknown number answers like a wrong password, so numbers cannot be probed.
        return refusal(403, "wrong invite number or password");
    case InviteTry::Outcome::Used:
        return refusal(410, "the invite was already used");
    case InviteTry::Outcome::Revoked:
        return refusal(410, "the invite was revoked after too many wrong passwords");
    case InviteTry::Outcome::Expired:
        return refusal(410, "the invite has expired");
    }
    const auto& invite = attempt.invite;
    const auto comKey = InviteSeal::open(pass, invite.sealedKey, invite.dropId);
    if (!comKey) {
        // The failure count here is the one returned with this try, so the attempt that reaches
        // kMaxFailures is told that the invite is now revoked.
        return invite.failures >= kMaxFailures ? refusal(403, "wrong password; the invite is now revoked")
                                               : refusal(403, "wrong invite number or password");
    }
    // The key is returned only if the store still lets this client redeem the invite after the
    // password check.
    if (!invites_.redeem(invId, clientId, now)) {
        return refusal(410, "the invite is no longer open");
    }
    return {200, {{"code", 200}, {"dropID", invite.dropId}, {"comKey", *comKey}}};
}

} // namespace mosspost::server
