/*
 * Lays an amount and an address byte out as a 16-byte value block, and reads the amount back only
 * if its redundant copies agree. Both directions take the byte order from shift_of, so they cannot
 * drift apart; the overloads without a layout use the library's own.
 */
#include "card/value_layout.h"

#include <algorithm>
#include <cstddef>

namespace tovi::card {

namespace {

std::uint8_t complement(std::uint8_t byte) {
    return static_cast<std::uint8_t>(byte ^ 0xFF);
}

// The amount's byte `i` (0 first in the block) in the layout.
int shift_of(ValueLayout layout, int i) {
    // 0x01020304 is stored as 01 02 03 04 in the tovi layout and as 04 03 02 01 in the standard
    // one.
    return layout == ValueLayout::tovi ? 24 - 8 * i : 8 * i;
}

}  // namespace

bool holds_value(int block) {
    // 261 is judged as block 5 and passes, 256 as block 0 and fails.
    const auto number = static_cast<std::uint8_t>(block & 0xFF);
    return number >= 1 && number < kBlockCount && !is_trailer(number);
}

Block lay_out_value(ValueLayout layout, std::uint32_t value, std::uint8_t address) {
    Block block{};
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<std::uint8_t>(value >> shift_of(layout, i));
        const auto at = static_cast<std::size_t>(i);
        block[at] = byte;
        block[4 + at] = complement(byte);
        block[8 + at] = byte;
    }
    block[12] = address;
    block[13] = complement(address);
    block[14] = address;
    block[15] = complement(address);
    return block;
}

std::optional<std::uint32_t> value_in(ValueLayout layout, const std::uint8_t* b) {
    // The order of the checks is the library's: the first copy against the third, then the
    // complement, then the address copies.
    for (int i = 0; i < 4; ++i) {
        if (b[i] != b[8 + i]) return std::nullopt;
    }
    for (int i = 0; i < 4; ++i) {
        if (b[i] != complement(b[4 + i])) return std::nullopt;
    }
    if (b[12] != b[14] || b[13] != b[15]) return std::nullopt;
    // One pair is enough: the line above has already shown both pairs equal.
    if (layout == ValueLayout::standard && b[13] != complement(b[12])) return std::nullopt;
    std::uint32_t value = 0;
    // Widening first keeps a byte of 0x80 or more from being shifted into the sign bit of an int.
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{b[i]} << shift_of(layout, i);
    return value;
}

void lay_out_value(std::uint32_t value, std::uint8_t number, std::uint8_t* bytes) {
    const Block block = lay_out_value(ValueLayout::tovi, value, number);
    std::copy(block.begin(), block.end(), bytes);
}

bool value_of(const std::uint8_t* bytes, std::uint32_t* value) {
    const auto amount = value_in(ValueLayout::tovi, bytes);
    if (!amount) return false;
    *value = *amount;
    return true;
}

}  // namespace tovi::card
