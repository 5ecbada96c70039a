// A JSON reply written straight into its text, for replies too hot to build as a tree first. Strings are
// escaped as the JSON library would (invalid UTF-8 replaced), so the text matches its dump.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mosspost::server {

class JsonText {
public:
    // bytes: the expected length, so that a long reply is not copied while it grows.
    explicit JsonText(std::size_t bytes = 0) { out_.reserve(bytes); }

    JsonText& openObject();
    JsonText& openObject(std::string_view name);
    JsonText& openArray();
    JsonText& openArray(std::string_view name);
    JsonText& closeObject();
    JsonText& closeArray();

    JsonText& member(std::string_view name, std::string_view text);
    JsonText& member(std::string_view name, std::int64_t number);
    // A member whose value is JSON text written before, taken as it is.
    JsonText& rawMember(std::string_view name, std::string_view json);

    std::string take() { return std::move(out_); }

private:
    void separate();
    void name(std::string_view name);
    void close(char bracket);
    void string(std::string_view text);

    std::string out_;
    bool first_ = true; // nothing written yet in the open object or array
};

} // namespace mosspost::server
