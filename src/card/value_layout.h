// The two value-block layouts a card may carry. Both keep an unsigned 32-bit amount three times
// (plain, complemented, plain) and an address byte four times (plain, complemented, plain,
// complemented, by custom the block number); they differ in the amount's byte order:
// - tovi: the library's own, most significant byte first (tovi_initValue and friends);
// - standard: the card family's, least significant byte first, the one the card's own
//   increment and decrement use and the field's tools write.
// Shared with any other software that reads the same cards, so neither layout ever changes.
#pragma once

#include <cstdint>
#include <optional>

#include "card/geometry.h"

namespace tovi::card {

inline constexpr int kValueBlockBytes = kBlockSize;

enum class ValueLayout { tovi, standard };

// Blocks 1 to 63 that are not sector trailers; depends on the low 8 bits alone.
bool holds_value(int block);

// The block holding `value` with `address` in its last bytes.
Block lay_out_value(ValueLayout layout, std::uint32_t value, std::uint8_t address);

// The amount, when every check of the layout passes; nullopt otherwise. The standard layout
// also wants each address copy followed by its complement; the library's own does not check
// that, nor the address against the block read.
std::optional<std::uint32_t> value_in(ValueLayout layout, const std::uint8_t* bytes);
inline std::optional<std::uint32_t> value_in(ValueLayout layout, const Block& block) {
    return value_in(layout, block.data());
}

// The library's layout into 16 bytes at `bytes`.
void lay_out_value(std::uint32_t value, std::uint8_t number, std::uint8_t* bytes);

// The library's layout: runs its ten checks in their fixed order; true with `value` set when
// all pass.
bool value_of(const std::uint8_t* bytes, std::uint32_t* value);

}  // namespace tovi::card
