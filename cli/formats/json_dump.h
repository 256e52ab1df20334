// The JSON dump that the field's tools exchange: "Card" with the UID, "blocks" by number as
// 32 hex digits, "SectorKeys" by sector with "KeyA", "KeyB", "AccessConditions" and a decoded
// "AccessConditionsText". "UnknownBlocks" lists the blocks that could not be read.
#pragma once

#include <string>
#include <string_view>

#include "card_image.h"
#include "parsed.h"

namespace tovi::cli {

// Blocks missing from "blocks" or listed in "UnknownBlocks" are unknown; keys that are absent
// or null are not known. Any malformed field fails the whole read.
Parsed<CardImage> read_json_dump(std::string_view text);
std::string write_json_dump(const CardImage& image);

}  // namespace tovi::cli
