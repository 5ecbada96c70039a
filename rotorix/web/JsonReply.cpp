/*
 * Builds a reply object by appending to one string. The constructor writes the opening brace and
 * code, each member call adds a comma, the quoted name and its value, and finish closes the brace
 * and moves the text out. finish must therefore come last and only once.
 */
#include "JsonReply.h"

#include "Base64.h"
#include "RxApiError.h"

#include <nlohmann/json.hpp>

namespace rotorix::web {

JsonReply::JsonReply(int code) : out_("{\"code\":" + std::to_string(code)) {}

void JsonReply::openMember(std::string_view name) {
    out_ += ",\"";
    out_ += name;
    out_ += "\":";
}

JsonReply& JsonReply::base64(std::string_view name, const Bytes& bytes) {
    openMember(name);
    const std::size_t length = Base64::encodedSize(bytes.size());
    out_.reserve(out_.size() + length + 16);
    out_ += '"';
    const std::size_t at = out_.size();
    // The text grows by the encoded length plus one, so encodeInto writes straight into it and the
    // last byte becomes the closing quote.
    out_.resize(at + length + 1);
    Base64::encodeInto(bytes.data(), bytes.size(), out_.data() + at);
    out_.back() = '"';
    return *this;
}

JsonReply& JsonReply::text(std::string_view name, const std::string& text, const char* reasonIfNotUtf8) {
    openMember(name);
    try {
        out_ += nlohmann::json(text).dump();
    } catch (const nlohmann::json::type_error&) {
        throw RxApiError(400, reasonIfNotUtf8);
    }
    return *this;
}

std::string JsonReply::finish() {
    out_ += '}';
    return std::move(out_);
}

} // namespace rotorix::web
