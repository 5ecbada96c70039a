// A reply object written straight into its text: Base64 members are encoded in place (their alphabet
// never needs escaping), other text goes through the JSON library's escaping.
#pragma once

#include "RotorixEngine.h"

#include <string>
#include <string_view>

namespace rotorix::web {

class JsonReply {
public:
    // Opens the object with its "code" member.
    explicit JsonReply(int code);

    JsonReply& base64(std::string_view name, const Bytes& bytes);
    // Throws RxApiError 400 with reasonIfNotUtf8 when text is not UTF-8.
    JsonReply& text(std::string_view name, const std::string& text, const char* reasonIfNotUtf8);

    // Closes the object and hands its text over.
    std::string finish();

private:
    void openMember(std::string_view name);

    std::string out_;
};

} // namespace rotorix::web
