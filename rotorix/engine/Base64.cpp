#include "Base64.h"

#include <openssl/evp.h>

#include <array>
#include <limits>

namespace rotorix {
namespace {

// Large payloads are scanned byte by byte, so membership is one table look-up.
constexpr std::array<bool, 256> kAlphabet = [] {
    std::array<bool, 256> table{};
    for (const char c :
         std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}();

std::size_t paddingOf(std::string_view text) {
    if (text.size() % 4 != 0) {
        throw RotorixError("malformed Base64: length is not a multiple of 4");
    }
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    for (std::size_t i = 0; i + padding < text.size(); ++i) {
        if (!kAlphabet[static_cast<unsigned char>(text[i])]) {
            throw RotorixError("malformed Base64: invalid character");
        }
    }
    return padding;
}

} // namespace

std::size_t Base64::encodedSize(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max() / 4 * 3 - 3)) {
        throw RotorixError("value too large for Base64");
    }
    return 4 * ((size + 2) / 3);
}

void Base64::encodeInto(const std::uint8_t* bytes, std::size_t size, char* out) {
    const std::size_t length = encodedSize(size);
    if (size > 0) {
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out), bytes, static_cast<int>(size));
    } else {
        out[length] = '\0';
    }
}

std::string Base64::encode(const Bytes& bytes) {
    std::string out(encodedSize(bytes.size()) + 1, '\0');
    encodeInto(bytes.data(), bytes.size(), out.data());
    out.pop_back();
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
