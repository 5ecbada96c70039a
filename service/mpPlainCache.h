// The plain texts of secure drops' messages this run has decrypted, so that a read decrypts only the
// messages it has not seen. Held in memory only, never written; bounded, the least recently read first out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>

class TMessageBean;

class TMPPlainCache {
public:
    static constexpr std::size_t kMaxMessages = 10000;

    // One message: its drop, its id, and a digest of its cipher (text and attachment) under the drop's
    // key, so that a changed cipher or key is another message.
    struct TKey {
        std::string dropID;
        std::int32_t msgID = 0;
        std::array<unsigned char, 32> digest{};
        auto operator<=>(const TKey&) const = default;
    };
    struct TPlain {
        std::string text;
        std::string blob;
    };

    explicit TMPPlainCache(std::size_t _capacity = kMaxMessages);
    ~TMPPlainCache();
    TMPPlainCache(const TMPPlainCache&) = delete;
    TMPPlainCache& operator=(const TMPPlainCache&) = delete;

    // Made from the message as it came from the service, before it is decrypted.
    static TKey keyOf(const std::string& _dropID, const std::string& _comKey, const TMessageBean& _cipher);
    // The plain form kept for _key; a hit counts as the newest read.
    std::optional<TPlain> find(const TKey& _key);
    // Keeps a message that decrypted; the least recently read goes when the cache is full.
    void keep(const TKey& _key, TPlain _plain);
    // Drops every message of a drop (it left the list).
    void forgetDrop(const std::string& _dropID);
    void clear();
    std::size_t size() const { return FEntries.size(); }

private:
    struct TEntry {
        TPlain plain;
        std::list<TKey>::iterator age;
    };
    using TEntries = std::map<TKey, TEntry>;
    void erase(TEntries::iterator _it);

    std::size_t FCapacity;
    TEntries FEntries;
    std::list<TKey> FAge; // front: least recently read
};
