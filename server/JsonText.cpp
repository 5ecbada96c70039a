#include "JsonText.h"

#include "Utf8Text.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace mosspost::server {

namespace {

// True when the text can go between quotes as it is.
bool isPlain(std::string_view text) {
    bool ascii = true;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || c == '"' || c == '\\') {
            return false;
        }
        ascii = ascii && byte < 0x80;
    }
    return ascii || Utf8Text::isValid(text);
}

} // namespace

void JsonText::separate() {
    if (!first_) {
        out_ += ',';
    }
    first_ = false;
}

void JsonText::name(std::string_view name) {
    separate();
    string(name);
    out_ += ':';
}

void JsonText::close(char bracket) {
    out_ += bracket;
    first_ = false;
}

void JsonText::string(std::string_view text) {
    if (isPlain(text)) {
        out_ += '"';
        out_ += text;
        out_ += '"';
        return;
    }
    out_ += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

JsonText& JsonText::openObject() {
    separate();
    out_ += '{';
    first_ = true;
    return *this;
}

JsonText& JsonText::openObject(std::string_view name) {
    this->name(name);
    out_ += '{';
    first_ = true;
    return *this;
}

JsonText& JsonText::openArray(std::string_view name) {
    this->name(name);
    out_ += '[';
    first_ = true;
    return *this;
}

JsonText& JsonText::closeObject() {
    close('}');
    return *this;
}

JsonText& JsonText::closeArray() {
    close(']');
    return *this;
}

JsonText& JsonText::member(std::string_view name, std::string_view text) {
    this->name(name);
    string(text);
    return *this;
}

JsonText& JsonText::member(std::string_view name, std::int64_t number) {
    this->name(name);
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, number).ptr);
    return *this;
}

} // namespace mosspost::server
