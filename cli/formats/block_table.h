// The block table people read on a terminal: per sector its keys and access bits, per block
// the bytes in hex and ASCII and what the access bits allow on it.
#pragma once

#include <string>

#include "card_image.h"

namespace tovi::cli {

// One block: " 4  00 11 ... FF  |..ascii..|  rAB wAB iAB dAB"; unknown bytes show as "??".
// `access` is the last column (may be empty).
std::string block_row(int block, const Block& content, KnownBytes known, const std::string& access);

// The access column for `block` from its sector's trailer in the image ("" when unknown).
std::string block_access_column(const CardImage& image, int block);

// The header of a sector: keys (or "not found") and access bits.
std::string sector_header(const CardImage& image, int sector);

}  // namespace tovi::cli
