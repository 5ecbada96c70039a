#include "JsonText.h"

#include "Utf8Text.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstring>

namespace mosspost::server {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kTops = 0x8080808080808080ULL;

// Whether any of eight bytes is below n (n <= 0x80): the top bit of such a byte survives.
constexpr std::uint64_t anyBelow(std::uint64_t v, std::uint8_t n) {
    return (v - kOnes * n) & ~v & kTops;
}

// Whether any of eight bytes needs a look: a control character, '"', '\\' or a byte outside ASCII.
constexpr bool needsLook(std::uint64_t v) {
    return (anyBelow(v, 0x20) | anyBelow(v ^ (kOnes * '"'), 1) | anyBelow(v ^ (kOnes * '\\'), 1) |
            (v & kTops)) != 0;
}

// True when the text can go between quotes as it is. Message texts are long and mostly plain, so they are
// passed over eight bytes at a time; from the first block that needs a look on, byte by byte.
bool isPlain(std::string_view text) {
    std::size_t at = 0;
    for (std::uint64_t block = 0; at + 8 <= text.size(); at += 8) {
        std::memcpy(&block, text.data() + at, sizeof block);
        if (needsLook(block)) {
            break;
        }
    }
    bool ascii = true;
    for (const char c : text.substr(at)) {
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

JsonText& JsonText::openArray() {
    separate();
    out_ += '[';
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

JsonText& JsonText::rawMember(std::string_view name, std::string_view json) {
    this->name(name);
    out_ += json;
    return *this;
}

} // namespace mosspost::server
