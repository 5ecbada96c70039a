// A request body read as a JSON object; every missing or mistyped member becomes a 400 reply.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace mosspost::server {

class JsonRequest {
public:
    explicit JsonRequest(const std::string& body);

    // A string member of at most maxBytes bytes (413 when longer).
    std::string text(const char* name, std::size_t maxBytes) const;
    // An integer member within the 32-bit signed range.
    int integer(const char* name) const;

private:
    const nlohmann::json& member(const char* name) const;

    nlohmann::json doc_;
};

} // namespace mosspost::server
