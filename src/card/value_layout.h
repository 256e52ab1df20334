// The value block: an unsigned 32-bit amount kept three times (plain, complemented, plain, all
// most significant byte first) beside two copies of the block number and its complement.
// Shared with any other software that reads the same cards, so the layout never changes.
#pragma once

#include <cstdint>

namespace tovi::card {

inline constexpr int kValueBlockBytes = 16;

// Blocks 1 to 63 that are not sector trailers; depends on the low 8 bits alone.
bool holds_value(int block);

// The 16 bytes of a value block holding `value` in block `number`.
void lay_out_value(std::uint32_t value, std::uint8_t number, std::uint8_t* bytes);

// Runs the ten checks in their fixed order; true with `value` set when all pass. The block
// number and its complement are deliberately not checked against each other or the block read.
bool value_of(const std::uint8_t* bytes, std::uint32_t* value);

}  // namespace tovi::card
