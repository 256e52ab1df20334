/*
 * Names the two layouts and picks the likelier reading of a block. An amount that both layouts
 * agree on, or that only tovi's accepts, is reported as tovi's with no alternative.
 */
#include "value_block.h"

#include <cstring>

namespace tovi::cli {
namespace {

ValueLayout other(ValueLayout layout) {
    return layout == ValueLayout::tovi ? ValueLayout::standard : ValueLayout::tovi;
}

}  // namespace

const char* layout_name(ValueLayout layout) {
    return layout == ValueLayout::tovi ? "tovi" : "standard";
}

std::optional<ValueLayout> parse_layout(const char* text) {
    // Compares with layout_name, so that each name is spelled in one place; case matters.
    for (ValueLayout layout : {ValueLayout::tovi, ValueLayout::standard}) {
        if (std::strcmp(text, layout_name(layout)) == 0) return layout;
    }
    return std::nullopt;
}

std::optional<ValueReading> recognise_value(const Block& block) {
    const auto tovi = value_in(ValueLayout::tovi, block);
    const auto standard = value_in(ValueLayout::standard, block);
    // The standard checks include all of tovi's: no block passes them alone.
    if (!tovi) return std::nullopt;
    if (!standard || *tovi == *standard)
        return ValueReading{ValueLayout::tovi, *tovi, std::nullopt};
    // The readings differ here, so there is no tie. Readings of 1 and 16777216 give 1 as the value
    // and 16777216 as other_value.
    const ValueLayout likely = *standard < *tovi ? ValueLayout::standard : ValueLayout::tovi;
    const std::uint32_t value = likely == ValueLayout::tovi ? *tovi : *standard;
    const std::uint32_t other_value = other(likely) == ValueLayout::tovi ? *tovi : *standard;
    return ValueReading{likely, value, other_value};
}

}  // namespace tovi::cli
