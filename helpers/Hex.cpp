/*
 * Writes each byte as two lower-case hex digits, high nibble first, so 0xA7 becomes "a7" and the
 * text is twice the byte count.
 */
#include "helpers/Hex.h"

namespace mosspost::helpers {

std::string Hex::lower(const std::uint8_t* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(2 * size, '0');
    for (std::size_t i = 0; i < size; ++i) {
        out[2 * i] = kDigits[data[i] >> 4];
        out[2 * i + 1] = kDigits[data[i] & 0x0f];
    }
    return out;
}

} // namespace mosspost::helpers
