// MIFARE Classic Tool's dump (.mct): for each sector a "+Sector: N" line, then its four blocks
// one per line as 32 hex digits, "--" for a byte not known; a line starting with "*" in place
// of the blocks ("*No keys found or dead sector") marks a sector read not at all. The keys are
// those in the trailer lines ("------------" for one not found).
#pragma once

#include <string>
#include <string_view>

#include "card_image.h"
#include "parsed.h"

namespace tovi::cli {

// Sectors in any order, each at most once; a sector the file leaves out is unknown. Fails on
// a sector of a bigger card, a byte that is half "-", or anything else that is not the format.
Parsed<CardImage> read_mct_dump(std::string_view text);
// All 16 sectors; a sector with nothing known is four lines of "-", which every reader of the
// format takes.
std::string write_mct_dump(const CardImage& image);

}  // namespace tovi::cli
