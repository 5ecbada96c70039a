#include "Base64.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace mosspost::server {

std::string Base64::encode(const std::vector<std::uint8_t>& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::vector<std::uint8_t> Base64::decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        throw std::invalid_argument("Base64 text length is not a multiple of 4");
    }
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '+' || c == '/' || c == '=';
        if (!ok) {
            throw std::invalid_argument("Base64 text holds a character outside the alphabet");
        }
    }
    std::vector<std::uint8_t> out(3 * (text.size() / 4));
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) {
        throw std::invalid_argument("malformed Base64 text");
    }
    // EVP_DecodeBlock counts padding as zero bytes; take them off again.
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        padding = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
    }
    const auto payload = text.substr(0, text.size() - padding);
    if (payload.find('=') != std::string_view::npos) {
        throw std::invalid_argument("Base64 padding inside the text");
    }
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

} // namespace mosspost::server
