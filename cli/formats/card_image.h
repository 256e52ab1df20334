// What a dump holds: the 64 blocks of a 1K card, which of them were really read, and the keys
// found for each sector. The dump file readers and writers all meet in this one type.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tovi::cli {

constexpr int kBlockCount = 64;
constexpr int kSectorCount = 16;
constexpr int kBlockSize = 16;
constexpr int kImageSize = kBlockCount * kBlockSize;

using Block = std::array<std::uint8_t, kBlockSize>;
using Key = std::array<std::uint8_t, 6>;
using Uid = std::array<std::uint8_t, 4>;

constexpr int trailer_of(int sector) {
    return sector * 4 + 3;
}
constexpr bool is_trailer(int block) {
    return block % 4 == 3;
}

struct SectorKeys {
    std::optional<Key> key_a;
    std::optional<Key> key_b;
};

struct CardImage {
    std::optional<Uid> uid;
    std::array<Block, kBlockCount> blocks{};
    // False for a block whose content is not known. Such a block is zero, except block 0 (which
    // this reader cannot read): it holds the UID and its check byte when those are known.
    std::array<bool, kBlockCount> known{};
    std::array<SectorKeys, kSectorCount> keys{};
};

// The trailer's access bits (bytes 6 to 9) as 8 upper-case hex digits.
std::string trailer_access_bits_text(const Block& trailer);

}  // namespace tovi::cli
