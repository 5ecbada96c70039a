// The sizes and bounds the server enforces on what it stores and the client expects in what it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mosspost::rules {

inline constexpr std::size_t kMaxIdBytes = 64; // a drop's or a client's id
inline constexpr std::size_t kMaxAliasChars = 100;
inline constexpr std::size_t kMaxAliasBytes = 400;
inline constexpr std::size_t kMaxClientNameChars = 100;
inline constexpr std::size_t kMaxClientNameBytes = 400;
inline constexpr std::size_t kMaxLabelBytes = 1024;        // a message's author and attachment type
inline constexpr std::size_t kMaxPayloadBytes = 64 * 1024; // a message's text and attachment
inline constexpr std::size_t kMaxKeyBytes = 64 * 1024;     // a drop's communication key
inline constexpr std::size_t kMaxPassBytes = 1024;         // an invite's password
inline constexpr std::size_t kMaxAnswerBytes = 64 * 1024;  // a handshake's answer
inline constexpr std::size_t kMaxSearchBytes = 400;
inline constexpr int kMaxSearchResults = 100;

inline constexpr std::int32_t kMinTtlDays = 1, kMaxTtlDays = 365; // the age a drop's messages reach
inline constexpr std::int32_t kMinMaxMsg = 1, kMaxMaxMsg = 1000;  // messages a drop keeps

inline constexpr std::int32_t kMinInviteHours = 1, kMaxInviteHours = 365 * 24; // how long an invite is valid

inline constexpr std::int64_t kSecondsPerDay = 86400;

inline constexpr std::size_t kMiB = 1024 * 1024;
inline constexpr std::size_t kMaxBodyBytes = kMiB; // a request body on any route but the cipher's

// A size as the error texts give it: whole mebibytes as "1 MiB", anything else as "400 bytes".
inline std::string sizeText(std::size_t bytes) {
    return bytes != 0 && bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB"
                                           : std::to_string(bytes) + " bytes";
}

} // namespace mosspost::rules
