// The numbered values of the protocol and the local files, as they travel and are stored.
#pragma once

#include <cstdint>

namespace mosspost::rules {

// Each enum holds any number it is given: a number it does not name is kept as read and judged by the
// rules as "unknown", never changed into a known one.

enum class DropType : std::int32_t {
    PublicBulletin = 0,
    PublicDisplay = 1,
    Hidden = 2,
    Private = 3,
    PrivateSecure = 4
};
inline constexpr DropType kFirstDropType = DropType::PublicBulletin;
inline constexpr DropType kLastDropType = DropType::PrivateSecure;

enum class Role : std::int32_t { None = 0, Reader = 1, Writer = 2, Owner = 3 };
inline constexpr Role kFirstRole = Role::None;
inline constexpr Role kLastRole = Role::Owner;

// The kinds 5 to 9 are named in the settings but not offered; -1 is a kind never offered.
enum class CryptorKind : std::int32_t {
    None = 0,
    Preferred = 1,
    Web = 2,
    Tool = 3,
    Native = 4,
    Unoffered = -1
};
inline constexpr std::int32_t kCryptorNames = 10;

// How the local files are kept, and which of them a file is.
enum class FileMode : std::int32_t { Plain = 1, Encrypted = 2 };
enum class FileKind : std::int32_t { Settings = 1, Client = 2, Drops = 3 };

// What a removal does: delete the drop at the service and from the list, or only from the list.
enum class DeleteTag : std::int32_t { AtService = 1, LocallyOnly = 2 };

// Which public drops a search asks for (the position in the search page's type list).
enum class SearchFilter : std::int32_t { All = 0, Bulletins = 1, Displays = 2 };

template <class Value> constexpr std::int32_t number(Value value) {
    return static_cast<std::int32_t>(value);
}

template <class Value> constexpr Value valueOf(std::int32_t number) {
    return static_cast<Value>(number);
}

constexpr bool isKnown(DropType type) {
    return number(type) >= number(kFirstDropType) && number(type) <= number(kLastDropType);
}

constexpr bool isPrivate(DropType type) {
    return type == DropType::Private || type == DropType::PrivateSecure;
}

// The only type whose message texts travel encrypted, under the drop's communication key.
constexpr bool isEncrypted(DropType type) {
    return type == DropType::PrivateSecure;
}

constexpr const char* typeName(DropType type) {
    constexpr const char* kNames[] = {"PUBLIC BULLETIN", "PUBLIC DISPLAY", "HIDDEN DROP", "PRIVATE DROP",
                                      "PRIVATE SECURE DROP"};
    return isKnown(type) ? kNames[number(type)] : "UNKNOWN";
}

constexpr const char* cryptorName(CryptorKind kind) {
    constexpr const char* kNames[kCryptorNames] = {
        "No Encryption", "Rotorix Preferred", "Rotorix Web", "Rotorix Win", "Rotorix Native", "AES", "DES",
        "3DES",          "Blowfish",          "Twofish"};
    return number(kind) >= 0 && number(kind) < kCryptorNames ? kNames[number(kind)] : "UNKNOWN";
}

constexpr bool includesBulletins(SearchFilter filter) {
    return filter == SearchFilter::All || filter == SearchFilter::Bulletins;
}

constexpr bool includesDisplays(SearchFilter filter) {
    return filter == SearchFilter::All || filter == SearchFilter::Displays;
}

} // namespace mosspost::rules
