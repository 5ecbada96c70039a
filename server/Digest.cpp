#include "Digest.h"

#include "helpers/Hex.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace mosspost::server {

namespace {

// Fetched once: with EVP_sha256() every digest looks its implementation up again, under a lock, and every
// request's token is digested.
const EVP_MD* sha256() {
    static const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    return fetched != nullptr ? fetched : EVP_sha256();
}

} // namespace

std::string Digest::sha256Hex(std::string_view data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), md, &len, sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    return helpers::Hex::lower(md, len);
}

std::string Digest::sha256Hex(const std::vector<std::uint8_t>& data) {
    return sha256Hex(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

bool Digest::sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace mosspost::server
