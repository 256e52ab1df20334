// A MIFARE Classic 1K card as the virtual reader holds it: 64 blocks of 16 bytes, block 0
// carrying the UID, and the raw 1024-byte dump (.mfd/.bin) that other tools read and write.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "card/geometry.h"

namespace tovi::sim {

// The card's shape, as the library's rulebook has it.
using card::block_in_sector;
using card::first_block;
using card::is_trailer;
using card::kBlockCount;
using card::kBlockSize;
using card::kSectorCount;
using card::sector_of;
using card::trailer_of;
constexpr int kDumpSize = card::kCardSize;
constexpr std::uint8_t kSak = 0x08;
constexpr std::array<std::uint8_t, 2> kAtqa = {0x00, 0x04};

using Uid = std::array<std::uint8_t, 4>;
using Block = card::Block;
using Key = std::array<std::uint8_t, card::kKeySize>;
using Dump = std::array<std::uint8_t, kDumpSize>;

constexpr Uid kDefaultUid = {0x1A, 0x2B, 0x3C, 0x4D};
constexpr Key kTransportKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Access bits (trailer bytes 6 to 9) of a new card: data blocks open to both keys, key A
// manages the trailer, key B readable.
constexpr std::array<std::uint8_t, 4> kTransportAccessBits = {0xFF, 0x07, 0x80, 0x69};

// "1A2B3C4D" (either case) to a UID; nullopt unless exactly 8 hex digits.
std::optional<Uid> parse_uid(std::string_view text);
std::string uid_text(const Uid& uid);  // 8 upper-case hex digits

class Card {
  public:
    // A new card in the transport configuration with kDefaultUid.
    Card();
    // A new card: block 0 with the UID, its BCC, SAK 0x08 and ATQA 00 04; every trailer with
    // both keys FFFFFFFFFFFF and access bits FF078069; every data block zero.
    static Card fresh(const Uid& uid);
    // Exactly kDumpSize bytes, block 0 first; nullopt for any other size.
    static std::optional<Card> from_dump(const std::uint8_t* bytes, std::size_t size);
    // Reads a raw dump file; nullopt when it cannot be read or is not kDumpSize bytes.
    static std::optional<Card> load(const std::string& path);

    // The first four bytes of block 0.
    Uid uid() const;
    const Block& block(int number) const { return blocks_.at(static_cast<std::size_t>(number)); }
    // Raw write, no access rules (they belong to the reader model): for setting up cards.
    void set_block(int number, const Block& content);

    Dump dump() const;
    // Replaces the file with the raw dump, whole or not at all; false when it cannot, the old
    // file kept and the system's reason in `reason` when one is given.
    bool save(const std::string& path, std::string* reason = nullptr) const;

    bool operator==(const Card& other) const { return blocks_ == other.blocks_; }
    bool operator!=(const Card& other) const { return !(*this == other); }

  private:
    void lay_out_fresh(const Uid& uid);

    std::array<Block, kBlockCount> blocks_{};
};

}  // namespace tovi::sim
