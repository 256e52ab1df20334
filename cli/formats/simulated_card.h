// A dump file as the built-in virtual reader's card, and the card back into the file. A real
// card has every byte; a dump may not know some. Only for the simulated card, each unknown
// byte takes the value it has on a fresh card of the same UID: FFFFFFFFFFFF for a key, the
// transport access bits FF078069 (all of bytes 6 to 8 when any of them is unknown, so that no
// mix of known and filled bits blocks the sector), zero in a data block, and in block 0 SAK 08
// and ATQA 0004. Saving keeps unknown what the session left as it was loaded.
#pragma once

#include <array>

#include "card_image.h"

namespace tovi::cli {

using CardBlocks = std::array<Block, kBlockCount>;

// The card's blocks: what the image knows, the rest from `fresh` (a fresh card's blocks).
CardBlocks fill_unknown(const CardImage& image, const CardBlocks& fresh);

// The image to save: blocks the session did not change stay as they were loaded (unknown
// bytes included); a changed block is known whole, and a changed trailer gives its sector's
// keys. `as_loaded` is what fill_unknown gave, `now` the card at the end.
CardImage image_after_session(const CardImage& loaded, const CardBlocks& as_loaded,
                              const CardBlocks& now);

}  // namespace tovi::cli
