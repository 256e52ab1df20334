#include "value_block.h"

#include <cstring>

namespace tovi::cli {
namespace {

std::uint8_t complement(std::uint8_t byte) {
    return static_cast<std::uint8_t>(byte ^ 0xFF);
}

// The amount's byte `i` (0 first in the block) in the layout.
int shift_of(ValueLayout layout, int i) {
    return layout == ValueLayout::tovi ? 24 - 8 * i : 8 * i;
}

ValueLayout other(ValueLayout layout) {
    return layout == ValueLayout::tovi ? ValueLayout::standard : ValueLayout::tovi;
}

}  // namespace

const char* layout_name(ValueLayout layout) {
    return layout == ValueLayout::tovi ? "tovi" : "standard";
}

std::optional<ValueLayout> parse_layout(const char* text) {
    for (ValueLayout layout : {ValueLayout::tovi, ValueLayout::standard}) {
        if (std::strcmp(text, layout_name(layout)) == 0) return layout;
    }
    return std::nullopt;
}

Block lay_out_value(ValueLayout layout, std::uint32_t value, std::uint8_t address) {
    Block block{};
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<std::uint8_t>(value >> shift_of(layout, i));
        block[i] = byte;
        block[4 + i] = complement(byte);
        block[8 + i] = byte;
    }
    block[12] = address;
    block[13] = complement(address);
    block[14] = address;
    block[15] = complement(address);
    return block;
}

std::optional<std::uint32_t> value_in(ValueLayout layout, const Block& b) {
    for (int i = 0; i < 4; ++i) {
        if (b[i] != b[8 + i] || b[i] != complement(b[4 + i])) return std::nullopt;
    }
    if (b[12] != b[14] || b[13] != b[15]) return std::nullopt;
    if (layout == ValueLayout::standard && b[13] != complement(b[12])) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{b[i]} << shift_of(layout, i);
    return value;
}

std::optional<ValueReading> recognise_value(const Block& block) {
    const auto tovi = value_in(ValueLayout::tovi, block);
    const auto standard = value_in(ValueLayout::standard, block);
    // The standard checks include all of tovi's: no block passes them alone.
    if (!tovi) return std::nullopt;
    if (!standard || *tovi == *standard)
        return ValueReading{ValueLayout::tovi, *tovi, std::nullopt};
    const ValueLayout likely = *standard < *tovi ? ValueLayout::standard : ValueLayout::tovi;
    const std::uint32_t value = likely == ValueLayout::tovi ? *tovi : *standard;
    const std::uint32_t other_value = other(likely) == ValueLayout::tovi ? *tovi : *standard;
    return ValueReading{likely, value, other_value};
}

}  // namespace tovi::cli
