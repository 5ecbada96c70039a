// A JSON request body parsed once, its string members read as views. Large Base64 members are the
// common case, so the parser is one that scans strings in bulk rather than byte by byte.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace rotorix::web {

class RequestBody {
public:
    static constexpr std::size_t kPadding = simdjson::SIMDJSON_PADDING;

    // Throws RxApiError 400 unless text is one JSON object. The parser, a kept one or one of its own,
    // holds what the members point into.
    explicit RequestBody(std::string_view text);
    RequestBody(std::string_view text, simdjson::dom::parser& parser);
    // The parser reads a body with kPadding bytes of spare capacity where it lies; any other it copies
    // into a padded buffer of its own first, which for a body of megabytes is a noticeable part of a call.
    RequestBody(const std::string& text, simdjson::dom::parser& parser);
    RequestBody(const RequestBody&) = delete;
    RequestBody& operator=(const RequestBody&) = delete;

    // The member's text, valid while this object lives; "" when absent and not required. A missing
    // required member or a member that is not a string is RxApiError 400 naming the member.
    std::string_view member(const char* name, bool required) const;

private:
    void take(simdjson::simdjson_result<simdjson::dom::element> parsed);

    std::unique_ptr<simdjson::dom::parser> own_;
    simdjson::dom::object object_;
};

} // namespace rotorix::web
