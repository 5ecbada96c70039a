/*
 * Parses a request body into a JSON object held in simdjson's parser and hands out its string
 * members as views into that parser's memory. Each constructor first refuses bodies nested deeper
 * than JsonNesting allows, then parses and requires an object at the root. Any failure is
 * RxApiError 400.
 */
#include "RequestBody.h"

#include "JsonNesting.h"
#include "RxApiError.h"

#include <string>

namespace rotorix::web {
namespace {

constexpr int kBadRequest = 400;

void refuseDeep(std::string_view text) {
    if (!JsonNesting::within(text)) {
        throw RxApiError(kBadRequest, "request body nests deeper than " +
                                          std::to_string(JsonNesting::kMaxDepth) + " levels");
    }
}

} // namespace

// A view's buffer may end at its last byte: the parser copies it into a padded buffer of its own.
RequestBody::RequestBody(std::string_view text) : own_(std::make_unique<simdjson::dom::parser>()) {
    // own_ is set before parsing, so the parser the members point into lives exactly as long as
    // this object.
    refuseDeep(text);
    take(own_->parse(text.data(), text.size()));
}

RequestBody::RequestBody(std::string_view text, simdjson::dom::parser& parser) {
    refuseDeep(text);
    take(parser.parse(text.data(), text.size()));
}

RequestBody::RequestBody(const std::string& text, simdjson::dom::parser& parser) {
    refuseDeep(text);
    take(parser.parse(text));
}

void RequestBody::take(simdjson::simdjson_result<simdjson::dom::element> parsed) {
    simdjson::dom::element root;
    if (std::move(parsed).get(root) != simdjson::SUCCESS) {
        throw RxApiError(kBadRequest, "request body is not valid JSON");
    }
    if (root.get_object().get(object_) != simdjson::SUCCESS) {
        throw RxApiError(kBadRequest, "request body must be a JSON object");
    }
}

std::string_view RequestBody::member(const char* name, bool required) const {
    simdjson::dom::element value;
    if (object_.at_key(name).get(value) != simdjson::SUCCESS) {
        if (required) {
            throw RxApiError(kBadRequest, std::string("missing member \"") + name + "\"");
        }
        // A member present as an empty string returns the same empty view as an absent one, so
        // callers cannot tell the two apart.
        return {};
    }
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS) {
        throw RxApiError(kBadRequest, std::string("member \"") + name + "\" must be a string");
    }
    return text;
}

} // namespace rotorix::web
