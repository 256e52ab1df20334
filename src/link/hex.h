// Hex text codec: bytes to upper-case hex text and back. Decoding is lax by design: every
// character has a digit value, so any text decodes to some bytes and nothing is refused.
#pragma once

#include <cstdint>

namespace tovi {

// Digit value of one character: codes up to '9' (as signed 8-bit) give their low nibble,
// everything else is upper-cased and gives code - 0x37 (so 'G' is 16, ':' is 3, 0xB5 is 5).
inline std::uint8_t digit_value(char c) {
    const auto code = static_cast<std::uint8_t>(c);
    if (static_cast<std::int8_t>(code) <= 0x39) return code & 0x0F;
    const std::uint8_t upper = (code >= 'a' && code <= 'z') ? code - 0x20 : code;
    return static_cast<std::uint8_t>(upper - 0x37);
}

inline char hex_digit(unsigned nibble) {
    return static_cast<char>(nibble < 10 ? 0x30 + nibble : 0x37 + nibble);
}

// One of 0-9, A-F, a-f: what a reply's text must consist of (decoding itself stays lax).
inline bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Writes 2 x count digits and a NUL; only the NUL for count <= 0.
void encode_hex(const std::uint8_t* bytes, char* text, int count);
// Writes (count + 1) / 2 bytes, nothing for count <= 0; an odd count takes its last low nibble
// from position count (the NUL of a text of exactly count characters).
void decode_hex(const char* text, std::uint8_t* bytes, int count);

}  // namespace tovi

// The codec's internal third function: one 8-bit digit value per character, no terminator.
void ASCtoNibbles(const char* text, unsigned char* values, int count);
