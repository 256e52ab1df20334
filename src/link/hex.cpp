#include "link/hex.h"

#include <cstddef>

namespace tovi {

// Positions are std::size_t: 2 x count and count + 1 stay exact for every int count, where an
// int position would overflow from count 2^30 on and write in front of the buffer.

void encode_hex(const std::uint8_t* bytes, char* text, int count) {
    const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    for (std::size_t i = 0; i < n; ++i) {
        text[2 * i] = hex_digit(bytes[i] >> 4);
        text[2 * i + 1] = hex_digit(bytes[i] & 0x0F);
    }
    text[2 * n] = '\0';
}

void decode_hex(const char* text, std::uint8_t* bytes, int count) {
    const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    for (std::size_t i = 0; i < n; i += 2) {
        bytes[i / 2] =
            static_cast<std::uint8_t>(digit_value(text[i]) * 16 + digit_value(text[i + 1]));
    }
}

}  // namespace tovi

void ASCtoNibbles(const char* text, unsigned char* values, int count) {
    const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    for (std::size_t k = 0; k < n; ++k) values[k] = tovi::digit_value(text[k]);
}
