// What the storage-card commands need from the card in a reader's field: its UID, the
// authentication of a sector with a key, and block reads and writes. The driver implements it
// over a reader handle; the unit tests with a card of their own.
#pragma once

#include <array>
#include <cstdint>

namespace tovi::pcsc {

using Uid = std::array<std::uint8_t, 4>;
using Key = std::array<std::uint8_t, 6>;
using Block = std::array<std::uint8_t, 16>;

enum class KeyType { a, b };

enum class CardOutcome {
    ok,
    refused,      // the reader or the card said no (wrong key, access conditions, card gone)
    link_failed,  // no valid answer from the reader at all
};

class StorageCard {
  public:
    virtual ~StorageCard() = default;
    virtual Uid uid() const = 0;
    // A failed authentication leaves no sector authenticated.
    virtual CardOutcome authenticate(int sector, KeyType type, const Key& key) = 0;
    virtual bool authenticated(int sector) const = 0;
    // A refused read or write ends the authentication, as the card's NAK does.
    virtual CardOutcome read_block(int block, Block& data) = 0;
    virtual CardOutcome write_block(int block, const Block& data) = 0;
};

}  // namespace tovi::pcsc
