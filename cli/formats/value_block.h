// The two value-block layouts a card may carry (the library's rulebook, card/value_layout.h),
// by name, and how the tool tells them apart. A block that passes one layout's checks passes
// the other's too (only the byte order of the amount differs), so recognising a block means
// choosing between two readings.
#pragma once

#include <cstdint>
#include <optional>

#include "card/value_layout.h"
#include "card_image.h"

namespace tovi::cli {

using card::lay_out_value;
using card::value_in;
using card::ValueLayout;

const char* layout_name(ValueLayout layout);  // "tovi", "standard"
std::optional<ValueLayout> parse_layout(const char* text);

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
