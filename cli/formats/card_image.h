// What a dump holds: the 64 blocks of a 1K card, which of their bytes are really known, and the
// keys found for each sector. The dump file readers and writers all meet in this one type.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "card/geometry.h"

namespace tovi::cli {

// The card's shape comes from the library's rulebook.
using card::block_in_sector;
using card::first_block;
using card::is_trailer;
using card::kBlockCount;
using card::kBlockSize;
using card::kBlocksPerSector;
using card::kSectorCount;
using card::sector_of;
using card::trailer_of;
constexpr int kImageSize = card::kCardSize;

using Block = card::Block;
using Key = std::array<std::uint8_t, card::kKeySize>;
using Uid = std::array<std::uint8_t, 4>;

// Which of a block's 16 bytes are known, bit i for byte i. Taken as a bool, a block counts as
// known only when every byte is: code that writes blocks to a card asks `if (known[block])`
// and so never writes a byte it does not know.
class KnownBytes {
  public:
    constexpr KnownBytes() = default;  // nothing known
    // A whole block, known or not.
    constexpr KnownBytes(bool whole) : mask_(whole ? kAll : 0) {}
    // Bytes first to first + count - 1.
    static constexpr KnownBytes range(int first, int count) {
        KnownBytes bytes;
        bytes.mask_ = static_cast<std::uint16_t>(((1u << count) - 1u) << first);
        return bytes;
    }

    constexpr bool all() const { return mask_ == kAll; }
    constexpr bool none() const { return mask_ == 0; }
    constexpr bool byte(int index) const { return (mask_ >> index & 1u) != 0; }
    // Whether every byte of `part` is known.
    constexpr bool covers(KnownBytes part) const { return (mask_ & part.mask_) == part.mask_; }
    constexpr explicit operator bool() const { return all(); }
    // These bytes less those of `part`.
    constexpr KnownBytes without(KnownBytes part) const {
        KnownBytes bytes;
        bytes.mask_ = static_cast<std::uint16_t>(mask_ & ~part.mask_);
        return bytes;
    }
    constexpr std::uint16_t mask() const { return mask_; }
    int count() const;

    void set(int index, bool known) {
        const auto bit = static_cast<std::uint16_t>(1u << index);
        mask_ = static_cast<std::uint16_t>(known ? (mask_ | bit) : (mask_ & ~bit));
    }

    constexpr bool operator==(KnownBytes other) const { return mask_ == other.mask_; }
    constexpr bool operator!=(KnownBytes other) const { return mask_ != other.mask_; }

  private:
    static constexpr std::uint16_t kAll = 0xFFFF;
    std::uint16_t mask_ = 0;
};

// The parts of a sector trailer, and of block 0 as far as this reader learns it.
constexpr KnownBytes kKeyABytes = KnownBytes::range(card::kKeyAOffset, card::kKeySize);
constexpr KnownBytes kAccessBitsBytes =
    KnownBytes::range(card::kAccessBitsOffset, card::kAccessBitsSize);
constexpr KnownBytes kKeyBBytes = KnownBytes::range(card::kKeyBOffset, card::kKeySize);
constexpr KnownBytes kUidAndCheckBytes = KnownBytes::range(0, 5);

struct SectorKeys {
    std::optional<Key> key_a;
    std::optional<Key> key_b;
};

struct CardImage {
    std::optional<Uid> uid;
    std::array<Block, kBlockCount> blocks{};
    // Bytes that are not known are zero in `blocks`; every writer marks them where its format
    // can, and fills them with zero where it cannot.
    std::array<KnownBytes, kBlockCount> known{};
    std::array<SectorKeys, kSectorCount> keys{};
    // What the reader gave when it asked for and selected the card, apart from block 0 (whose
    // bytes only a read of block 0 tells): ATQA low byte first, as block 0 and the field's
    // files hold it (04 00 for 00 04), and SAK. Unset when not known.
    std::optional<std::array<std::uint8_t, 2>> atqa;
    std::optional<std::uint8_t> sak;

    // Block 0 as this reader knows it: the UID and its check byte (BCC, the XOR of the four
    // UID bytes); SAK, ATQA and the manufacturer's bytes are never told, so stay unknown.
    void set_uid_block(const Uid& card_uid);
    // Zeroes the bytes that are not known, so that two images with the same knowledge compare
    // equal whatever a file held in its unknown places.
    void clear_unknown_bytes();
};

// Formats that keep keys only in the trailers (raw, .eml): the key bytes a trailer knows are
// the keys, zeros too (libnfc's and mfoc's dumps write the keys they used there). Keys the
// image holds already stay.
void take_keys_from_trailers(CardImage& image);

// The UID in block 0's first four bytes, when they are known.
std::optional<Uid> uid_of_block0(const CardImage& image);

// The XOR of the four UID bytes that block 0 holds after them.
std::uint8_t uid_check_byte(const Uid& uid);

// The trailer's access bits (bytes 6 to 9) as 8 upper-case hex digits.
std::string trailer_access_bits_text(const Block& trailer);

}  // namespace tovi::cli
