/*
 * Derives the UID, its check byte and the sector keys from a card image's bytes. Keys and UID are
 * taken only where the known masks cover them, so a reader has to fill blocks and masks before it
 * asks for either.
 */
#include "card_image.h"

#include <algorithm>

namespace tovi::cli {

int KnownBytes::count() const {
    int known = 0;
    for (int i = 0; i < kBlockSize; ++i) known += byte(i) ? 1 : 0;
    return known;
}

std::uint8_t uid_check_byte(const Uid& uid) {
    // For 01 02 03 04 the XOR runs 03, 00, 04, so the check byte is 04.
    return static_cast<std::uint8_t>(uid[0] ^ uid[1] ^ uid[2] ^ uid[3]);
}

std::optional<Uid> uid_of_block0(const CardImage& image) {
    if (!image.known[0].covers(KnownBytes::range(0, 4))) return std::nullopt;
    return Uid{image.blocks[0][0], image.blocks[0][1], image.blocks[0][2], image.blocks[0][3]};
}

void CardImage::set_uid_block(const Uid& card_uid) {
    uid = card_uid;
    blocks[0] = Block{};
    std::copy(card_uid.begin(), card_uid.end(), blocks[0].begin());
    blocks[0][4] = uid_check_byte(card_uid);
    // Replaces the whole mask: bytes 5 to 15, zeroed above, count as unknown even if they were
    // known before.
    known[0] = kUidAndCheckBytes;
}

void CardImage::clear_unknown_bytes() {
    for (int block = 0; block < kBlockCount; ++block) {
        for (int i = 0; i < kBlockSize; ++i) {
            if (!known[block].byte(i)) blocks[block][i] = 0;
        }
    }
}

void take_keys_from_trailers(CardImage& image) {
    for (int sector = 0; sector < kSectorCount; ++sector) {
        const int trailer = trailer_of(sector);
        const Block& t = image.blocks[trailer];
        SectorKeys& keys = image.keys[sector];
        if (!keys.key_a && image.known[trailer].covers(kKeyABytes)) {
            // The optional must hold a value before bytes can be copied into it.
            keys.key_a = Key{};
            std::copy_n(t.begin(), card::kKeySize, keys.key_a->begin());
        }
        if (!keys.key_b && image.known[trailer].covers(kKeyBBytes)) {
            keys.key_b = Key{};
            std::copy_n(t.begin() + card::kKeyBOffset, card::kKeySize, keys.key_b->begin());
        }
    }
}

}  // namespace tovi::cli
