// The shape of a MIFARE Classic 1K card: 16 sectors of 4 blocks of 16 bytes, the last block of
// each sector its trailer (key A, access bits, key B).
#pragma once

#include <array>
#include <cstdint>

namespace tovi::card {

inline constexpr int kBlockSize = 16;
inline constexpr int kBlocksPerSector = 4;
inline constexpr int kSectorCount = 16;
inline constexpr int kBlockCount = kSectorCount * kBlocksPerSector;
inline constexpr int kCardSize = kBlockCount * kBlockSize;  // a raw dump's size

using Block = std::array<std::uint8_t, kBlockSize>;

constexpr int sector_of(int block) {
    return block / kBlocksPerSector;
}
// A block's place in its sector, 0 to 3: the index of its access code.
constexpr int block_in_sector(int block) {
    return block % kBlocksPerSector;
}
constexpr int first_block(int sector) {
    return sector * kBlocksPerSector;
}
constexpr int trailer_of(int sector) {
    return first_block(sector) + kBlocksPerSector - 1;
}
constexpr bool is_trailer(int block) {
    return block_in_sector(block) == kBlocksPerSector - 1;
}

// The trailer's parts: key A in bytes 0 to 5, the access bits in 6 to 9 (byte 9 free for the
// user), key B in 10 to 15.
inline constexpr int kKeySize = 6;
inline constexpr int kKeyAOffset = 0;
inline constexpr int kAccessBitsOffset = 6;
inline constexpr int kAccessBitsSize = 4;
inline constexpr int kKeyBOffset = 10;

}  // namespace tovi::card
