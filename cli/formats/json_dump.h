// The JSON dump that the field's tools exchange, in its current layout ("FileType": "mfc v2"):
// "Card" with "UID", "ATQA" and "SAK", "blocks" by number as 32 hex digits, "SectorKeys" by
// sector with "KeyA", "KeyB", "AccessConditions" and a decoded "AccessConditionsText". What is
// not known is marked in members other readers pass over: "UnknownBlocks" lists the blocks not
// known at all, "UnknownBytes" the unknown byte indexes of the others by block; keys, ATQA and
// SAK not known are null. The older layout ("mfcard", which tovi wrote too) and "mfc v3" read
// the same way.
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
