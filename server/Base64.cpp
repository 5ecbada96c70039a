/*
 * Forwards to the engine's Base64 codec, and turns the RotorixError that decoding throws into the
 * std::invalid_argument the routes expect.
 */
#include "Base64.h"

#include "rotorix/engine/Base64.h"

#include <stdexcept>

namespace mosspost::server {

std::string Base64::encode(const std::vector<std::uint8_t>& bytes) {
    return rotorix::Base64::encode(bytes);
}

std::vector<std::uint8_t> Base64::decode(std::string_view text) {
    try {
        return rotorix::Base64::decode(text);
    } catch (const rotorix::RotorixError& e) {
        throw std::invalid_argument(e.what());
    }
}

} // namespace mosspost::server
