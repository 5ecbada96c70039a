#include "Base64.h"

#include <openssl/evp.h>

#include <limits>

namespace rotorix {
namespace {

bool isAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

std::size_t paddingOf(std::string_view text) {
    if (text.size() % 4 != 0) {
        throw RotorixError("malformed Base64: length is not a multiple of 4");
    }
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    for (std::size_t i = 0; i + padding < text.size(); ++i) {
        if (!isAlphabet(text[i])) {
            throw RotorixError("malformed Base64: invalid character");
        }
    }
    return padding;
}

} // namespace

std::string Base64::encode(const Bytes& bytes) {
    if (bytes.empty()) {
        return {};
    }
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() / 4 * 3 - 3)) {
        throw RotorixError("value too large for Base64");
    }
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                    static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(len));
    return out;
}

Bytes Base64::decode(std::string_view text) {
    const std::size_t padding = paddingOf(text);
    if (text.empty()) {
        return {};
    }
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw RotorixError("Base64 text too large");
    }
    Bytes out(text.size() / 4 * 3);
    const int len = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                    static_cast<int>(text.size()));
    if (len < 0 || static_cast<std::size_t>(len) != out.size()) {
        throw RotorixError("malformed Base64");
    }
    out.resize(out.size() - padding);
    return out;
}

} // namespace rotorix
