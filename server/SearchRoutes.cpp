/*
 * Serves GET DropSearch: it resolves the calling client through the guard, checks the search text
 * for size and encoding, reads the two include flags, and turns each hit from the drop store into
 * one JSON object in the reply's drops array.
 */
#include "SearchRoutes.h"

#include "ApiError.h"
#include "Utf8Text.h"
#include "WallClock.h"
#include "rules/Limits.h"

#include <algorithm>
#include <cctype>

namespace mosspost::server {

namespace {

// Reads a yes/no query parameter in any letter case: absent, empty or "false" gives false, "true"
// gives true, and anything else is a 400.
bool flag(const HttpRequest& req, const char* name) {
    std::string value = req.param(name);
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    if (value.empty() || value == "FALSE") {
        return false;
    }
    if (value == "TRUE") {
        return true;
    }
    throw ApiError(400, std::string("query parameter ") + name + " must be TRUE or FALSE");
}

nlohmann::json dropJson(const SearchHit& hit) {
    const auto& d = hit.drop;
    // A drop without messages has no latestAt and reports the text "NULL" for both date and time;
    // the show fields and comKey are always empty here.
    return {{"dropID", d.dropId},
            {"alias", d.alias},
            {"type", d.type},
            {"clientRole", hit.role},
            {"ttl", d.ttlDays},
            {"maxMsg", d.maxMsg},
            {"msgCount", hit.msgCount},
            {"latestMsgDate", hit.latestAt ? WallClock::localDate(*hit.latestAt) : "NULL"},
            {"latestMsgTime", hit.latestAt ? WallClock::localTime(*hit.latestAt) : "NULL"},
            {"showMsgDate", ""},
            {"showMsgTime", ""},
            {"comKey", ""},
            {"permissions", {{"clientRole", hit.role}, {"dropType", d.type}}}};
}

} // namespace

void SearchRoutes::mount(Router& router, const std::string& base) {
    router.add("GET", base + "/DropSearch",
               {Endpoint("DropSearch", [this](const HttpRequest& req) { return search(req); })});
}

Reply SearchRoutes::search(const HttpRequest& req) {
    const auto clientId = guard_.clientOf(req);
    const std::string text = req.param("search");
    // Size is checked before the UTF-8 scan, so an oversized text gets a 413 without being
    // scanned.
    if (text.size() > rules::kMaxSearchBytes) {
        throw ApiError(413, "the search text is longer than " + rules::sizeText(rules::kMaxSearchBytes));
    }
    if (!Utf8Text::isStorable(text)) {
        throw ApiError(400, "the search text must be UTF-8 text without NUL");
    }
    const bool bulletins = flag(req, "inclBull");
    const bool displays = flag(req, "inclDisp");
    nlohmann::json drops = nlohmann::json::array();
    for (const auto& hit : drops_.search(text, bulletins, displays, clientId, WallClock::now())) {
        drops.push_back(dropJson(hit));
    }
    return {200, {{"code", 200}, {"drops", drops}}};
}

} // namespace mosspost::server
