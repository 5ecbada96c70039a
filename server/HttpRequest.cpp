/*
 * Splits a request target into a decoded path and ordered query pairs, and looks up query
 * parameters and headers by a linear scan that returns the first match. Query names must match
 * exactly, while header names match without regard to ASCII case.
 */
#include "HttpRequest.h"

#include "UrlText.h"

#include <algorithm>
#include <cctype>

namespace mosspost::server {

namespace {

// Because std::equal is given both ranges, names of different lengths never match.
bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

const std::string* find(const HttpRequest::Fields& fields, std::string_view name, bool anyCase) {
    for (const auto& [key, value] : fields) {
        if (anyCase ? sameName(key, name) : key == name) {
            return &value;
        }
    }
    return nullptr;
}

} // namespace

void HttpRequest::setTarget(std::string_view target) {
    const auto mark = target.find('?');
    path = UrlText::decode(target.substr(0, mark), false);
    query.clear();
    if (mark == std::string_view::npos) {
        return;
    }
    std::string_view rest = target.substr(mark + 1);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        // The last pair has no '&' after it, so the loop ends once rest is emptied.
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        // Empty pairs are skipped, and a pair without '=' gets an empty value: "?x=1&&y" yields
        // ("x","1") and ("y","").
        if (pair.empty()) {
            continue;
        }
        const auto eq = pair.find('=');
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        query.emplace_back(UrlText::decode(pair.substr(0, eq), true), UrlText::decode(value, true));
    }
}

bool HttpRequest::hasParam(std::string_view name) const {
    return find(query, name, false) != nullptr;
}

std::string HttpRequest::param(std::string_view name) const {
    const auto* value = find(query, name, false);
    return value != nullptr ? *value : std::string();
}

bool HttpRequest::hasHeader(std::string_view name) const {
    return find(headers, name, true) != nullptr;
}

std::string HttpRequest::header(std::string_view name) const {
    const auto* value = find(headers, name, true);
    return value != nullptr ? *value : std::string();
}

} // namespace mosspost::server
