/*
 * Converts between the card's bytes and a CardImage, block by block in card order. Reading derives
 * the keys and the UID from the filled blocks, so both steps come last.
 */
#include "raw_dump.h"

#include <algorithm>

namespace tovi::cli {

Parsed<CardImage> read_raw_dump(std::string_view bytes) {
    // Checked first, since the loop below reads 64 blocks of 16 bytes with no bounds test of its
    // own.
    if (bytes.size() != static_cast<std::size_t>(kImageSize)) {
        return Parsed<CardImage>::fail("a raw dump holds exactly 1024 bytes, not " +
                                       std::to_string(bytes.size()));
    }
    CardImage image;
    for (int block = 0; block < kBlockCount; ++block) {
        const char* start = bytes.data() + block * kBlockSize;
        std::transform(start, start + kBlockSize, image.blocks[block].begin(),
                       [](char c) { return static_cast<std::uint8_t>(c); });
        image.known[block] = true;
    }
    take_keys_from_trailers(image);
    image.uid = uid_of_block0(image);
    return Parsed<CardImage>::ok(image);
}

std::string write_raw_dump(const CardImage& image) {
    std::string bytes;
    bytes.reserve(kImageSize);
    // Writes the blocks as stored; the known marks and the separate keys are not consulted.
    for (int block = 0; block < kBlockCount; ++block) {
        for (std::uint8_t byte : image.blocks[block]) {
            bytes += static_cast<char>(byte);
        }
    }
    return bytes;
}

}  // namespace tovi::cli
