// The card operations behind the commands, shared by the command line and the workbench: each
// applies the tool's safety rules to what it is asked before anything reaches the card.
// Refusals of those rules throw UsageError; the card's and reader's refusals throw Refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "access_bits.h"
#include "arguments.h"
#include "card_image.h"
#include "card_session.h"
#include "value_block.h"

namespace tovi::cli {

// Never block 0; a trailer only with `force`, and never with inconsistent access bits.
void check_block_write(const Number& block, const Block& content, bool force);
// Refuses, unless `permanent`, trailer bits that leave the trailer unwritable for good.
void check_trailer_bits(const Number& block, const Block& content, bool permanent);
// Authenticates the block's sector, checks and writes. A trailer is read first and refused
// when the key may not write a part it changes, and read back after, naming what the card kept.
void write_block(CardSession& session, const Number& block, const Block& content, KeyType type,
                 const Key& key, bool force);

// Refuses inconsistent bits, and without `force` bits that leave the trailer unwritable.
AccessCodes check_access_bits(const AccessBits& bits, int sector, bool force);
// Key A never reads back: without one given, the key that authenticates must be key A.
void require_key_a(const std::optional<Key>& key_a, KeyType type);

struct AccessChange {
    std::string before;  // access bits as read
    std::string after;
};
// `tovi access`: authenticates with `key`, reads the trailer, writes the new bits with key A
// (given, or `key` when that is key A) and key B (given, or as read where the sector shows it),
// and checks that key A still opens the sector.
// `keep_user_byte`: bits given as bytes 6 to 8 only; byte 9 stays as the card holds it.
AccessChange change_access_bits(const ReaderLink& reader, int sector, AccessBits bits, KeyType type,
                                const Key& key, std::optional<Key> key_a, std::optional<Key> key_b,
                                bool force, bool keep_user_byte = false);

// `tovi keys`: new keys A and B in one call, then key A checked.
void change_keys(const ReaderLink& reader, int sector, KeyType type, const Key& key,
                 const Key& new_a, const Key& new_b);
// Why `change_keys` with this key would be refused, in words, from the trailer as the card
// holds it now (read with the key); empty when the card takes the change. Nothing is written.
std::string keys_change_refusal(const ReaderLink& reader, int sector, KeyType type, const Key& key);

enum class ValueOperation { init, get, add, sub };
// `tovi value`: authenticates the block's sector, runs the operation in `layout` (none: tovi's,
// refusing a block that holds the standard one; for get, the one the block holds) and returns
// what the block holds afterwards.
ValueReading run_value_operation(const ReaderLink& reader, ValueOperation operation,
                                 const Number& block, std::optional<ValueLayout> layout,
                                 std::uint32_t amount, KeyType type, const Key& key);

// The reader's own facilities.
void sound_buzzer(const ReaderLink& reader, std::uint32_t param);
struct PinEntry {
    bool match;       // the confirmation matched; the reader sounded OK (or error)
    std::string pin;  // the first entry
};
// Takes a PIN and its confirmation on the keypad and sounds the verdict.
PinEntry take_pin_twice(const ReaderLink& reader);

// EEPROM requests, checked as the command line checks them (UsageError) before they are sent.
struct EepromRead {
    Number address;
    Number count;
};
EepromRead parse_eeprom_read(const std::string& address, const std::string& count);
std::string read_eeprom(const ReaderLink& reader, const EepromRead& request);  // hex
struct EepromWrite {
    Number address;
    std::vector<std::uint8_t> bytes;  // 1 to 26, what one request frame carries
};
EepromWrite parse_eeprom_write(const std::string& address, const std::string& data);
void write_eeprom(const ReaderLink& reader, const EepromWrite& request);

}  // namespace tovi::cli
