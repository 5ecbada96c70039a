// Bounds of what the service sends about drops and messages, taken from the limits the server itself
// enforces on what it stores (server/DropRoutes.cpp, MessageRoutes.cpp, InviteRoutes.cpp). A reply beyond
// them did not come from a sound server and is refused whole.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MPServiceLimits {
inline constexpr std::size_t kMaxDropIDBytes = 64;
inline constexpr std::size_t kMaxAliasChars = 100;
inline constexpr std::size_t kMaxAliasBytes = 400;
inline constexpr std::size_t kMaxLabelBytes = 1024;        // a message's author and attachment type
inline constexpr std::size_t kMaxPayloadBytes = 64 * 1024; // a message's text and attachment
inline constexpr std::size_t kMaxKeyBytes = 64 * 1024;     // a drop's communication key
inline constexpr std::int32_t kMaxType = 4;
inline constexpr std::int32_t kMaxRole = 3;
inline constexpr std::int32_t kMinTtl = 1, kMaxTtl = 365;        // days
inline constexpr std::int32_t kMinMaxMsg = 1, kMaxMaxMsg = 1000; // messages a drop keeps
} // namespace MPServiceLimits
