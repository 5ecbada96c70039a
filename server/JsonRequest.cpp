/*
 * Parses a request body once into a JSON tree and reads typed members from it, turning each
 * problem into an ApiError. The constructor checks nesting depth, syntax and that the top level is
 * an object. text and integer then find the member, check its type, and check its size or range.
 */
#include "JsonRequest.h"

#include "ApiError.h"
#include "JsonNesting.h"

#include <cstdint>
#include <limits>

namespace mosspost::server {

JsonRequest::JsonRequest(const std::string& body) {
    // Checked before parsing: a tree of a million nested arrays costs hundreds of megabytes.
    if (!rotorix::web::JsonNesting::within(body)) {
        throw ApiError(400, "the request body nests deeper than " +
                                std::to_string(rotorix::web::JsonNesting::kMaxDepth) + " levels");
    }
    // With exceptions turned off, bad input yields a discarded value instead of a throw.
    doc_ = nlohmann::json::parse(body, nullptr, false);
    if (doc_.is_discarded()) {
        throw ApiError(400, "the request body is not valid JSON");
    }
    if (!doc_.is_object()) {
        throw ApiError(400, "the request body must be a JSON object");
    }
}

// find is only meaningful here because the constructor already made sure the document is an
// object.
const nlohmann::json& JsonRequest::member(const char* name) const {
    const auto it = doc_.find(name);
    if (it == doc_.end()) {
        throw ApiError(400, std::string("missing member \"") + name + "\"");
    }
    return *it;
}

std::string JsonRequest::text(const char* name, std::size_t maxBytes) const {
    const auto& value = member(name);
    if (!value.is_string()) {
        throw ApiError(400, std::string("member \"") + name + "\" must be a string");
    }
    const auto& s = value.get_ref<const std::string&>();
    // The limit counts bytes, not characters: a 3-byte UTF-8 character uses 3 of maxBytes.
    if (s.size() > maxBytes) {
        throw ApiError(413, std::string("member \"") + name + "\" is longer than " +
                                std::to_string(maxBytes) + " bytes");
    }
    // PostgreSQL would cut the text short at a NUL; no member has a use for one.
    if (s.find('\0') != std::string::npos) {
        throw ApiError(400, std::string("member \"") + name + "\" must not contain NUL characters");
    }
    return s;
}

int JsonRequest::integer(const char* name) const {
    const auto& value = member(name);
    if (!value.is_number_integer()) {
        throw ApiError(400, std::string("member \"") + name + "\" must be an integer");
    }
    // The JSON library stores non-negative integers as unsigned. Values above 2^62 are clamped
    // before the signed cast so that the cast cannot wrap to a negative number. For example,
    // 2^64-1 becomes 2^62 and then fails the range check.
    const auto wide = value.is_number_unsigned() ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                                       value.get<std::uint64_t>(), std::uint64_t{1} << 62))
                                                 : value.get<std::int64_t>();
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
        throw ApiError(400, std::string("member \"") + name + "\" is out of range");
    }
    return static_cast<int>(wide);
}

} // namespace mosspost::server
