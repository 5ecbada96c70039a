#include "RequestBody.h"

#include "RxApiError.h"

#include <string>

namespace rotorix::web {
namespace {

constexpr int kBadRequest = 400;

} // namespace

RequestBody::RequestBody(std::string_view text) : own_(std::make_unique<simdjson::dom::parser>()) {
    parse(text, *own_);
}

RequestBody::RequestBody(std::string_view text, simdjson::dom::parser& parser) {
    parse(text, parser);
}

void RequestBody::parse(std::string_view text, simdjson::dom::parser& parser) {
    simdjson::dom::element root;
    // The parser copies the text into its own padded buffer, so the caller's buffer needs no padding.
    if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS) {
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
        return {};
    }
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS) {
        throw RxApiError(kBadRequest, std::string("member \"") + name + "\" must be a string");
    }
    return text;
}

} // namespace rotorix::web
