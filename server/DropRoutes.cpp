/*
 * Serves the Drop resource: POST checks a new drop's body and stores it, GET reads a drop with its
 * newest messages, and DELETE either checks ownership or removes the drop. A GET first goes
 * through planRead, which fills a DropReadAsk. When the page cache holds a page for the same drop
 * key and limit, planRead also attaches that page's drop row, its change count and a remembered
 * role. answerRead then reuses the kept page if the store reports it unchanged, or builds and
 * keeps a new one. On PostgreSQL with a pipelined reader, startRead does the same without a thread
 * waiting; otherwise read does both steps in line.
 */
#include "DropRoutes.h"

#include "ApiError.h"
#include "JsonRequest.h"
#include "JsonText.h"
#include "Permissions.h"
#include "Utf8Text.h"
#include "WallClock.h"
#include "rules/DomainValues.h"
#include "rules/Limits.h"

#include <algorithm>
#include <charconv>
#include <regex>

namespace mosspost::server {

namespace {

// Only the 8-4-4-4-12 hex form with hyphens matches, in either letter case; braces or surrounding
// spaces fail.
bool isGuid(const std::string& id) {
    static const std::regex guid(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$");
    return std::regex_match(id, guid);
}

// Both ends are inclusive: with low 1 and high 5, the values 1 and 5 pass, while 0 or 6 throw a
// 400 naming the field.
void requireRange(int value, int low, int high, const char* name) {
    if (value < low || value > high) {
        throw ApiError(400, std::string(name) + " must be between " + std::to_string(low) + " and " +
                                std::to_string(high));
    }
}

// An absent parameter gives fallback, but a present one must be wholly an integer. from_chars
// stops at the first non-digit, so "12x" leaves end short of the text and is refused. An empty
// value, a leading '+' and a value beyond int's range set ec and are refused too.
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

void writeMessage(JsonText& out, const MessageRecord& m) {
    const auto stamp = WallClock::localStamp(m.createdAt);
    // Members in the order the JSON library sorts them, so the text is what a dump of the tree gave.
    out.openObject()
        .member("author", m.author)
        .member("dropID", m.dropId)
        .member("message", m.body)
        .member("msgBlob", m.blob)
        .member("msgBlobType", m.blobType)
        .member("msgDate", stamp.date)
        .member("msgID", m.msgId)
        .member("msgTime", stamp.time)
        .closeObject();
}

} // namespace

void DropRoutes::mount(Router& router, const std::string& base) {
    router.add("POST", base + "/Drop",
               {Endpoint("Drop", [this](const HttpRequest& req) { return create(req); })});
    Route reading{Endpoint("Drop", [this](const HttpRequest& req) { return read(req); })};
    // The hottest route: refreshes and reads. SQLite answers it in microseconds; a PostgreSQL read waits
    // on the network, and a loop thread must not.
    reading.shortRead = db_.backend() == Database::Backend::Sqlite;
    if (db_.backend() == Database::Backend::Postgresql) {
        reading.startWaiting = [this](const HttpRequest& req, Route::Then then) {
            return startRead(req, std::move(then));
        };
    }
    router.add("GET", base + "/Drop", std::move(reading));
    router.add("DELETE", base + "/Drop",
               {Endpoint("Drop", [this](const HttpRequest& req) { return act(req); })});
}

// Every member is read before any value is checked, so a missing or oversized member is reported
// first. After that come the GUID form, the alias length counted in UTF-8 characters rather than
// bytes, and the three ranges, in that order.
DropRecord DropRoutes::readNewDrop(const std::string& text) {
    const JsonRequest body(text);
    DropRecord drop;
    drop.dropId = body.text("dropID", rules::kMaxIdBytes);
    drop.alias = body.text("alias", rules::kMaxAliasBytes);
    drop.type = body.integer("type");
    drop.ttlDays = body.integer("ttl");
    drop.maxMsg = body.integer("maxMsg");
    if (!isGuid(drop.dropId)) {
        throw ApiError(400, "dropID must be a GUID");
    }
    const auto aliasLength = Utf8Text::length(drop.alias);
    if (aliasLength < 1 || aliasLength > rules::kMaxAliasChars) {
        throw ApiError(400, "alias must be 1 to " + std::to_string(rules::kMaxAliasChars) + " characters");
    }
    requireRange(drop.type, rules::number(rules::kFirstDropType), rules::number(rules::kLastDropType),
                 "type");
    requireRange(drop.ttlDays, rules::kMinTtlDays, rules::kMaxTtlDays, "ttl");
    requireRange(drop.maxMsg, rules::kMinMaxMsg, rules::kMaxMaxMsg, "maxMsg");
    return drop;
}

// Only exactly CHECK or DELETE is accepted; lower-case spellings are a 400.
DropAction DropRoutes::readAction(const std::string& text) {
    const JsonRequest body(text);
    DropAction action;
    action.dropId = body.text("dropID", rules::kMaxIdBytes);
    const auto verb = body.text("action", 16);
    if (verb != "CHECK" && verb != "DELETE") {
        throw ApiError(400, "action must be CHECK or DELETE");
    }
    action.check = verb == "CHECK";
    return action;
}

// The 409 also covers an id already taken in another letter case, since the store compares
// lower-case forms.
Reply DropRoutes::create(const HttpRequest& req) {
    const auto clientId = guard_.clientOf(req);
    const DropRecord drop = readNewDrop(req.body);
    if (!drops_.create(drop, clientId, WallClock::now())) {
        throw ApiError(409, "a drop with this dropID exists");
    }
    return {201, {{"code", 201}, {"dropID", drop.dropId}}};
}

// The hottest route: the store asked in one round trip, the reply written as text, and the messages taken
// from the page cache while the store says the drop is unchanged.
Reply DropRoutes::read(const HttpRequest& req) {
    const ReadPlan plan = planRead(req);
    return answerRead(plan, reads_.run(plan.ask));
}

// The same read with no thread waiting for the store, where reads go through pipelined connections.
bool DropRoutes::startRead(const HttpRequest& req, Route::Then then) {
    if (!pipelined_) {
        return false;
    }
    std::shared_ptr<const ReadPlan> plan;
    // A planning failure, such as a missing dropid, is handed to then as a reply that rethrows it.
    // This way it reaches the same error handling as a synchronous read instead of escaping here.
    try {
        plan = std::make_shared<const ReadPlan>(planRead(req));
    } catch (...) {
        then([error = std::current_exception()]() -> Reply { std::rethrow_exception(error); });
        return true;
    }
    // plan is shared because the callback can run after this call returns. An absent answer is
    // passed on as nullopt; a present one becomes a reply through answerRead only when then runs
    // it.
    return pipelined_->start(plan->ask, [this, plan, then](std::optional<DropReadAnswer> got) {
        if (!got) {
            return then(std::nullopt);
        }
        then([this, plan, got = std::move(*got)] { return answerRead(*plan, got); });
    });
}

// The cache key pairs the lower-case drop key with the clamped limit. A negative msgmax becomes 0,
// and any two values at or above rules::kMaxMaxMsg share one key.
DropRoutes::ReadPlan DropRoutes::planRead(const HttpRequest& req) const {
    if (!req.hasParam("dropid")) {
        throw ApiError(400, "missing query parameter dropid");
    }
    const int msgmax = queryInteger(req, "msgmax", 0);
    ReadPlan plan;
    DropReadAsk& ask = plan.ask;
    ask.tokenHash = AccessGuard::tokenHashOf(req);
    ask.clientId = req.header("client_id");
    ask.dropKey = DropStore::keyOf(req.param("dropid"));
    ask.limit = std::clamp(msgmax, 0, rules::kMaxMaxMsg);
    ask.now = WallClock::now();
    plan.key = {ask.dropKey, ask.limit};
    plan.page = pages_ ? pages_->find(plan.key, ask.now) : nullptr;
    if (plan.page) {
        ask.keptDrop = plan.page->drop;
        ask.knownChanges = plan.page->changes;
        ask.knownRole =
            readers_.role({ask.tokenHash, ask.clientId, plan.page->drop.dropNo}, plan.page->changes, ask.now);
    }
    return plan;
}

// A refused token ends the read before anything is cached. The role is kept in readers_ only with
// a page cache, a found drop and a positive token expiry, together with the change count it was
// read at.
Reply DropRoutes::answerRead(const ReadPlan& plan, const DropReadAnswer& got) {
    if (!got.tokenValid) {
        AccessGuard::refuse();
    }
    if (pages_ && got.drop && got.tokenExpires > 0) {
        readers_.keep({plan.ask.tokenHash, plan.ask.clientId, got.drop->dropNo},
                      {got.tokenExpires, got.changes, got.role});
    }
    const VisibleDrop visible = DropAccess::visible(got.drop, got.role);
    std::shared_ptr<const DropPageCache::Page> page = plan.page;
    // A new page is built when the store saw a change or no page was kept, and it is stored under
    // the plan's key. That way the next read of the same drop and limit can skip fetching
    // messages.
    if (!got.unchanged || !page) {
        page = DropPageCache::make(messagesText(got.messages), got.messages, got.latest, visible.drop,
                                   got.changes, plan.ask.now);
        if (pages_) {
            pages_->keep(plan.key, page);
        }
    }
    return replyOf(visible, *page);
}

std::string DropRoutes::messagesText(const std::vector<MessageRecord>& messages) {
    // The buffer is reserved from an estimate: 2 bytes for the brackets, plus 160 per message and
    // the length of its texts. For example, two messages with 40 text bytes each reserve 2 + 2 ×
    // 200 = 402 bytes.
    std::size_t bytes = 2;
    for (const auto& m : messages) {
        bytes += 160 + m.dropId.size() + m.author.size() + m.body.size() + m.blobType.size() + m.blob.size();
    }
    JsonText out(bytes);
    out.openArray();
    for (const auto& m : messages) {
        writeMessage(out, m);
    }
    return out.closeArray().take();
}

Reply DropRoutes::replyOf(const VisibleDrop& visible, const DropPageCache::Page& page) {
    const DropRecord& drop = visible.drop;
    // The page's messages are already JSON text, so they go in unescaped through rawMember, in the
    // same sorted member order.
    JsonText out(512 + drop.alias.size() + page.messages.size());
    out.openObject().member("code", 200).openObject("mosspostData");
    out.member("alias", drop.alias)
        .member("dropID", drop.dropId)
        .member("latestMsgDate", page.latest.date)
        .member("latestMsgTime", page.latest.time)
        .member("maxMsg", drop.maxMsg)
        .rawMember("messages", page.messages)
        .member("role", visible.role)
        .member("ttl", drop.ttlDays)
        .member("type", drop.type);
    Reply reply(200);
    reply.text = out.closeObject().closeObject().take();
    return reply;
}

// CHECK answers 202 to the owner and 200 to any other caller that access_.open lets through; only
// DELETE refuses a non-owner, with 403.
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
