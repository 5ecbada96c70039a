#include "InviteSeal.h"

#include "Base64.h"
#include "SecureRandom.h"

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace mosspost::server {

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kKeyLen = 32;
constexpr int kNonceLen = 12;
constexpr int kTagLen = 16;

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

Bytes deriveKey(const std::string& password, const Bytes& salt) {
    Bytes key(kKeyLen);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), InviteSeal::kIterations, EVP_sha256(), kKeyLen,
                          key.data()) != 1) {
        throw std::runtime_error("PBKDF2 failed");
    }
    return key;
}

Ctx newContext(const Bytes& key, const Bytes& nonce, bool encrypt) {
    Ctx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, key.data(), nonce.data(),
                                  encrypt ? 1 : 0) != 1) {
        throw std::runtime_error("cannot set up ChaCha20-Poly1305");
    }
    return ctx;
}

void addContext(EVP_CIPHER_CTX* ctx, const std::string& context) {
    int len = 0;
    if (EVP_CipherUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(context.data()),
                         static_cast<int>(context.size())) != 1) {
        throw std::runtime_error("cannot bind the seal context");
    }
}

} // namespace

SealedSecret InviteSeal::seal(const std::string& password, const std::string& secret,
                              const std::string& context) {
    const Bytes salt = SecureRandom::bytes(16);
    const Bytes nonce = SecureRandom::bytes(kNonceLen);
    const Ctx ctx = newContext(deriveKey(password, salt), nonce, true);
    addContext(ctx.get(), context);
    Bytes box(secret.size() + kTagLen);
    int len = 0;
    int total = 0;
    if (EVP_CipherUpdate(ctx.get(), box.data(), &len, reinterpret_cast<const unsigned char*>(secret.data()),
                         static_cast<int>(secret.size())) != 1) {
        throw std::runtime_error("sealing failed");
    }
    total = len;
    if (EVP_CipherFinal_ex(ctx.get(), box.data() + total, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, kTagLen, box.data() + secret.size()) != 1) {
        throw std::runtime_error("sealing failed");
    }
    return SealedSecret{Base64::encode(salt), Base64::encode(nonce), Base64::encode(box)};
}

std::optional<std::string> InviteSeal::open(const std::string& password, const SealedSecret& sealed,
                                            const std::string& context) {
    const Bytes salt = Base64::decode(sealed.salt);
    const Bytes nonce = Base64::decode(sealed.nonce);
    Bytes box = Base64::decode(sealed.box);
    if (nonce.size() != kNonceLen || box.size() < kTagLen) {
        throw std::runtime_error("a sealed invite key is damaged");
    }
    const std::size_t plainLen = box.size() - kTagLen;
    const Ctx ctx = newContext(deriveKey(password, salt), nonce, false);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, kTagLen, box.data() + plainLen) != 1) {
        throw std::runtime_error("cannot set the seal tag");
    }
    addContext(ctx.get(), context);
    std::string plain(plainLen, '\0');
    int len = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, box.data(),
                         static_cast<int>(plainLen)) != 1) {
        return std::nullopt;
    }
    int finalLen = 0;
    if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &finalLen) != 1) {
        return std::nullopt;
    }
    return plain;
}

} // namespace mosspost::server
