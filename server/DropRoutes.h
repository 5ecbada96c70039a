// Drop: POST creates, GET reads with the newest messages, DELETE checks or deletes.
#pragma once

#include "AccessGuard.h"
#include "DropAccess.h"
#include "DropPageCache.h"
#include "DropReadQuery.h"
#include "Endpoint.h"
#include "MessageStore.h"
#include "PgDropRead.h"
#include "ReaderCache.h"
#include "Router.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mosspost::server {

// The body of DELETE Drop: only ask whether the caller may delete (CHECK), or delete.
struct DropAction {
    std::string dropId;
    bool check = false;
};

class DropRoutes {
public:
    // A page cache of pageCacheBytes, none for 0.
    DropRoutes(Database& db, const AccessGuard& guard, DropStore& drops, std::size_t pageCacheBytes)
        : db_(db), guard_(guard), drops_(drops), access_(drops), reads_(db),
          pages_(pageCacheBytes > 0 ? std::make_unique<DropPageCache>(pageCacheBytes) : nullptr) {}

    void mount(Router& router, const std::string& base);
    // Reads drops through the pool's pipelined connections from now on, the statements on a worker
    // standing in while none is open.
    void readThrough(PgReadPool& pool) { pipelined_ = std::make_unique<PgDropRead>(pool); }

    // Typed bodies, checked before any store access; a bad member is an ApiError 400 or 413.
    static DropRecord readNewDrop(const std::string& body);
    static DropAction readAction(const std::string& body);

private:
    Reply create(const HttpRequest& req);
    // A read's question and the page kept for it, if any.
    struct ReadPlan {
        DropReadAsk ask;
        DropPageCache::Key key;
        std::shared_ptr<const DropPageCache::Page> page;
    };

    Reply read(const HttpRequest& req);
    bool startRead(const HttpRequest& req, Route::Then then);
    ReadPlan planRead(const HttpRequest& req) const;
    Reply answerRead(const ReadPlan& plan, const DropReadAnswer& got);
    Reply act(const HttpRequest& req);
    static std::string messagesText(const std::vector<MessageRecord>& messages);
    static Reply replyOf(const VisibleDrop& visible, const DropPageCache::Page& page);

    Database& db_;
    const AccessGuard& guard_;
    DropStore& drops_;
    DropAccess access_;
    DropReadQuery reads_;
    std::unique_ptr<DropPageCache> pages_;  // may be null
    ReaderCache readers_;                   // used only with pages
    std::unique_ptr<PgDropRead> pipelined_; // null unless reads go through pipelined connections
};

} // namespace mosspost::server
