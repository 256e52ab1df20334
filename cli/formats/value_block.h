// The two value-block layouts a card may carry. Both keep the amount three times (plain,
// complemented, plain) and an address byte four times (plain, complemented, plain,
// complemented); they differ in byte order:
// - tovi: the library's own, most significant byte first (tovi_initValue and friends);
// - standard: the card family's, least significant byte first, the one the card's own
//   increment and decrement use and the field's tools write.
// A block that passes one layout's checks passes the other's too (only the byte order of the
// amount differs), so recognising a block means choosing between two readings.
#pragma once

#include <cstdint>
#include <optional>

#include "card_image.h"

namespace tovi::cli {

enum class ValueLayout { tovi, standard };

const char* layout_name(ValueLayout layout);  // "tovi", "standard"
std::optional<ValueLayout> parse_layout(const char* text);

// The block holding `value`, with `address` (by custom the block number) in its last bytes.
Block lay_out_value(ValueLayout layout, std::uint32_t value, std::uint8_t address);

// The amount, when every check of the layout passes; nullopt otherwise. The standard layout
// also wants each address copy followed by its complement; the library does not check that.
std::optional<std::uint32_t> value_in(ValueLayout layout, const Block& block);

struct ValueReading {
    ValueLayout layout;
    std::uint32_t value;
    // What the other layout would read, when it passes too and reads a different amount.
    std::optional<std::uint32_t> other_value;
};

// The reading of a block in the layout it most likely has: where both pass and disagree, the
// smaller amount (a purse of 100 in the standard layout reads 1677721600 as tovi's, never the
// other way round for amounts below 2^24). nullopt for a block that is no value block.
std::optional<ValueReading> recognise_value(const Block& block);

}  // namespace tovi::cli
