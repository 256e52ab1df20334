// The raw dump (.bin, .mfd): the 1024 bytes of the card, block 0 first, as the field's tools
// and the virtual reader exchange them. It cannot mark a block as unknown: such a block is zero.
#pragma once

#include <string>
#include <string_view>

#include "card_image.h"
#include "parsed.h"

namespace tovi::cli {

// Exactly 1024 bytes; every block counts as known.
Parsed<CardImage> read_raw_dump(std::string_view bytes);
std::string write_raw_dump(const CardImage& image);

}  // namespace tovi::cli
