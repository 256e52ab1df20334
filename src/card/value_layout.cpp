#include "card/value_layout.h"

namespace tovi::card {

namespace {

std::uint8_t complement(std::uint8_t byte) {
    return static_cast<std::uint8_t>(byte ^ 0xFF);
}

}  // namespace

bool holds_value(int block) {
    const auto number = static_cast<std::uint8_t>(block & 0xFF);
    return number >= 1 && number <= 63 && number % 4 != 3;
}

void lay_out_value(std::uint32_t value, std::uint8_t number, std::uint8_t* bytes) {
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<std::uint8_t>(value >> (24 - 8 * i));
        bytes[i] = byte;
        bytes[4 + i] = complement(byte);
        bytes[8 + i] = byte;
    }
    bytes[12] = number;
    bytes[13] = complement(number);
    bytes[14] = number;
    bytes[15] = complement(number);
}

bool value_of(const std::uint8_t* c, std::uint32_t* value) {
    for (int i = 0; i < 4; ++i) {
        if (c[i] != c[8 + i]) return false;
    }
    for (int i = 0; i < 4; ++i) {
        if (c[i] != complement(c[4 + i])) return false;
    }
    if (c[12] != c[14] || c[13] != c[15]) return false;
    *value = std::uint32_t{c[0]} << 24 | std::uint32_t{c[1]} << 16 | std::uint32_t{c[2]} << 8 |
             std::uint32_t{c[3]};
    return true;
}

}  // namespace tovi::card
