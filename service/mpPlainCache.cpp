/*
 * Keeps decrypted message texts in a map keyed by drop, message id and a SHA-256 digest, with a
 * list giving the order of reads. Each entry holds an iterator into that list, so find moves it to
 * the back and keep evicts from the front. erase is the single way out: it wipes the plain
 * strings, then removes the list node and the map entry together, so both always hold the same
 * keys.
 */
#include "mpPlainCache.h"

#include "mpDrop.h"
#include "mpExceptions.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace {

// Each part with its length first, so that no two different lists of parts give the same bytes.
void addPart(EVP_MD_CTX* _ctx, const std::string& _part) {
    // The length goes in as a fixed 8-byte value, so "ab" then "c" and "a" then "bc" feed
    // different bytes.
    const std::uint64_t size = _part.size();
    if (EVP_DigestUpdate(_ctx, &size, sizeof size) != 1 ||
        EVP_DigestUpdate(_ctx, _part.data(), _part.size()) != 1)
        throw EMPException("Could not compute the digest of a message's cipher");
}

void wipe(std::string& _text) {
    if (!_text.empty())
        OPENSSL_cleanse(_text.data(), _text.size());
}

} // namespace

TMPPlainCache::TMPPlainCache(std::size_t _capacity) : FCapacity(_capacity) {}

TMPPlainCache::~TMPPlainCache() {
    clear();
}

TMPPlainCache::TKey TMPPlainCache::keyOf(const std::string& _dropID, const std::string& _comKey,
                                         const TMessageBean& _cipher) {
    TKey key{_dropID, _cipher.msgID(), {}};
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned int length = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        throw EMPException("Could not compute the digest of a message's cipher");
    for (const std::string* part : {&_comKey, &_cipher.message(), &_cipher.msgBlob()})
        addPart(ctx.get(), *part);
    // SHA-256 must yield exactly the 32 bytes the key's array holds.
    if (EVP_DigestFinal_ex(ctx.get(), key.digest.data(), &length) != 1 || length != key.digest.size())
        throw EMPException("Could not compute the digest of a message's cipher");
    return key;
}

std::optional<TMPPlainCache::TPlain> TMPPlainCache::find(const TKey& _key) {
    auto it = FEntries.find(_key);
    if (it == FEntries.end())
        return std::nullopt;
    // splice relinks the node in place, so the iterator stored in the entry stays valid.
    FAge.splice(FAge.end(), FAge, it->second.age);
    return it->second.plain;
}

void TMPPlainCache::keep(const TKey& _key, TPlain _plain) {
    // With capacity zero nothing is kept, and the loop below never reads front() of an empty list.
    if (FCapacity == 0)
        return;
    // An older entry for the same key is erased first, so its text is wiped and its age node does
    // not linger.
    if (auto it = FEntries.find(_key); it != FEntries.end())
        erase(it);
    while (FEntries.size() >= FCapacity)
        erase(FEntries.find(FAge.front()));
    FAge.push_back(_key);
    FEntries.emplace(_key, TEntry{std::move(_plain), std::prev(FAge.end())});
}

void TMPPlainCache::forgetDrop(const std::string& _dropID) {
    // Keys sort by drop first: a drop's messages stand together.
    auto it = FEntries.lower_bound(TKey{_dropID, INT32_MIN, {}});
    // The lower bound uses the smallest message id, so the walk starts at the drop's first key.
    // The post-increment advances before erase invalidates the iterator.
    while (it != FEntries.end() && it->first.dropID == _dropID)
        erase(it++);
}

void TMPPlainCache::clear() {
    while (!FEntries.empty())
        erase(FEntries.begin());
}

// Plain texts are secrets: their memory is wiped before it is given back.
void TMPPlainCache::erase(TEntries::iterator _it) {
    wipe(_it->second.plain.text);
    wipe(_it->second.plain.blob);
    FAge.erase(_it->second.age);
    FEntries.erase(_it);
}
