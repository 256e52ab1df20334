/*
 * Fills a dump's gaps for the virtual card, and later merges the card back by comparing it with
 * that filled state. The merge goes by whole blocks, so bytes filled into a block that ends up the
 * same never reach the saved image.
 */
#include "simulated_card.h"

#include <algorithm>

namespace tovi::cli {

CardBlocks fill_unknown(const CardImage& image, const CardBlocks& fresh) {
    CardBlocks blocks = fresh;
    for (int block = 0; block < kBlockCount; ++block) {
        KnownBytes known = image.known[block];
        if (is_trailer(block) && !known.covers(KnownBytes::range(6, 3))) {
            for (int i = 6; i < 9; ++i) known.set(i, false);
        }
        for (int i = 0; i < kBlockSize; ++i) {
            if (known.byte(i)) blocks[block][i] = image.blocks[block][i];
        }
    }
    return blocks;
}

CardImage image_after_session(const CardImage& loaded, const CardBlocks& as_loaded,
                              const CardBlocks& now) {
    CardImage image = loaded;
    for (int block = 0; block < kBlockCount; ++block) {
        // Compared with the filled blocks, not the loaded ones: otherwise a filled byte could
        // count as a change.
        if (now[block] == as_loaded[block]) continue;
        image.blocks[block] = now[block];
        image.known[block] = true;
        if (is_trailer(block)) {
            Key key_a{}, key_b{};
            std::copy_n(now[block].begin(), card::kKeySize, key_a.begin());
            std::copy_n(now[block].begin() + card::kKeyBOffset, card::kKeySize, key_b.begin());
            image.keys[sector_of(block)] = SectorKeys{key_a, key_b};
        }
    }
    // Falls back to the loaded UID when block 0 does not yield one.
    image.uid = uid_of_block0(image) ? uid_of_block0(image) : loaded.uid;
    return image;
}

}  // namespace tovi::cli
