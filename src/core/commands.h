// One function per reader command, over a reader whose lock the caller holds. Byte arguments
// arrive as bytes (the callers apply their own argument rules); a range the command itself has
// gives TOVI_E_RANGE before anything is sent. Text arguments are hex texts, cut to their
// width at the first NUL and sent as they are. Results: a status byte 0-255 or TOVI_E_ value;
// a reply's data stays in `reply` for the caller to deliver.
#pragma once

#include <cstdint>

#include "card/geometry.h"
#include "core/reader.h"
#include "link/frame_core.h"

namespace tovi::core {

// Which of the reader's key stores a key load or an authentication uses.
enum class KeyStore { ram, eeprom };

inline constexpr int kSerialText = 8;
inline constexpr int kKeyText = 12;
inline constexpr int kBlockText = 2 * card::kBlockSize;
inline constexpr int kLastSector = card::kSectorCount - 1;
inline constexpr int kLastBlock = card::kBlockCount - 1;

int request_twice(Reader& reader, std::uint8_t mode, link::Reply& reply);
int anticoll(Reader& reader, std::uint8_t mode, link::Reply& reply);
int select_card(Reader& reader, const char* serial, link::Reply& reply);
int load_key(Reader& reader, KeyStore store, std::uint8_t mode, std::uint8_t sector,
             const char* key);
int authenticate(Reader& reader, KeyStore store, std::uint8_t mode, const char* serial,
                 std::uint8_t sector);

// Blocks 1-63; block 0 holds the manufacturer data and is refused in both directions.
int read_block(Reader& reader, std::uint8_t block, link::Reply& reply);
int write_block(Reader& reader, std::uint8_t block, const char* data);

// Addresses 0x00-0x7F for reading; 0x31-0x7D and at most 26 bytes (2 x count characters of
// `data`) for writing.
int read_eeprom(Reader& reader, std::uint8_t address, std::uint8_t count, link::Reply& reply);
int write_eeprom(Reader& reader, std::uint8_t address, std::uint8_t count, const char* data);

// The keypad's two entries (the typed characters come as the reply's data bytes) and its two
// sounds, whose answer is never read.
enum class Entry : std::uint8_t { first = 0x01, again = 0x02 };
enum class Sound : std::uint8_t { refused = 0x03, accepted = 0x04 };
int take_entry(Reader& reader, Entry entry, link::Reply& reply);
int play_sound(Reader& reader, Sound sound);

// Written only; the reader's answer is never read.
int sound_buzzer(Reader& reader, std::uint8_t param);
int reset_reader(Reader& reader);

}  // namespace tovi::core
