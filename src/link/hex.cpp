#include "link/hex.h"

namespace tovi {

void encode_hex(const std::uint8_t* bytes, char* text, int count) {
    int pos = 0;
    for (int i = 0; i < count; ++i) {
        text[pos++] = hex_digit(bytes[i] >> 4);
        text[pos++] = hex_digit(bytes[i] & 0x0F);
    }
    text[pos] = '\0';
}

void decode_hex(const char* text, std::uint8_t* bytes, int count) {
    for (int i = 0; i < count; i += 2) {
        bytes[i / 2] =
            static_cast<std::uint8_t>(digit_value(text[i]) * 16 + digit_value(text[i + 1]));
    }
}

}  // namespace tovi

void ASCtoNibbles(const char* text, unsigned char* values, int count) {
    for (int k = 0; k < count; ++k) values[k] = tovi::digit_value(text[k]);
}
