// Percent-decoding of request paths, query strings and URL-encoded header values.
#pragma once

#include <string>
#include <string_view>

namespace mosspost::server {

class UrlText {
public:
    // %XX becomes its byte; a malformed escape stays as it is. plusIsSpace for query strings.
    static std::string decode(std::string_view text, bool plusIsSpace);
};

} // namespace mosspost::server
