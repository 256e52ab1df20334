// The storage-card commands of PC/SC Part 3 for a MIFARE Classic 1K card, over a StorageCard:
// GET DATA (UID), LOAD KEYS (volatile key slots), GENERAL AUTHENTICATE and its older form
// FF 88, READ BINARY, UPDATE BINARY. Pure: an APDU in, response bytes and status word out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "apdu.h"
#include "storage_card.h"

namespace tovi::pcsc {

constexpr int kKeySlots = 16;  // key numbers 00-0F, volatile: gone when the driver lets go

struct Response {
    std::vector<std::uint8_t> bytes;  // data, then SW1 SW2; empty when the link failed
    bool link_failed = false;         // the reader gave no valid answer: no status word to give
};

// Tells whether trailer bytes 6 to 9 hold access bits whose inverted copies agree.
using AccessBitsCheck = bool (*)(const std::uint8_t* access_bits);

class StorageCommands {
  public:
    explicit StorageCommands(AccessBitsCheck access_bits_consistent)
        : access_bits_consistent_(access_bits_consistent) {}

    Response execute(StorageCard& card, const std::uint8_t* apdu, std::size_t size);
    void forget_keys() { slots_ = {}; }

  private:
    Response get_data(StorageCard& card, const Apdu& apdu) const;
    Response load_keys(const Apdu& apdu);
    Response authenticate(StorageCard& card, int block, int key_type, int key_number) const;
    Response read_binary(StorageCard& card, const Apdu& apdu) const;
    Response update_binary(StorageCard& card, const Apdu& apdu) const;

    AccessBitsCheck access_bits_consistent_;
    std::array<std::optional<Key>, kKeySlots> slots_{};
};

}  // namespace tovi::pcsc
