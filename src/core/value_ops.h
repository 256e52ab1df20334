// The value purse over a reader whose lock the caller holds: format, read, add and subtract,
// each a whole-block read or write. Adding and subtracting happen here, not on the card.
#pragma once

#include <cstdint>

#include "core/reader.h"

namespace tovi::core {

// Each gives TOVI_E_RANGE for a block that cannot hold a value (0, a trailer, above 63)
// before anything is sent; otherwise the block commands' results, TOVI_E_VALUE_CHECK and
// TOVI_E_VALUE_RANGE.
int init_value(Reader& reader, std::uint8_t block, std::uint32_t value);
int read_value(Reader& reader, std::uint8_t block, std::uint32_t& value);
int add_value(Reader& reader, std::uint8_t block, std::uint32_t amount);
int decrease_value(Reader& reader, std::uint8_t block, std::uint32_t amount);

}  // namespace tovi::core
