// The reader's own facilities: its EEPROM, the keypad and its sounds, the buzzer and the reset.
#include "core/commands.h"
#include "core/exchange.h"
#include "core/field.h"

namespace tovi::core {
namespace {

constexpr std::uint8_t kLastReadAddress = 0x7F;
constexpr std::uint8_t kFirstWriteAddress = 0x31;
constexpr std::uint8_t kLastWriteAddress = 0x7D;
// "60", four head bytes and ETX leave 52 characters of the 63-character frame: 26 bytes.
constexpr std::uint8_t kMostWriteBytes = 26;

}  // namespace

int read_eeprom(Reader& reader, std::uint8_t address, std::uint8_t count, link::Reply& reply) {
    if (address > kLastReadAddress) return TOVI_E_RANGE;
    // How many bytes come back is the reader's LEN; the room bounds it, not `count`.
    const std::uint8_t head[] = {'P', 0x02, address, count};
    return exchange(reader, {head, 4}, reply);
}

// LEN counts the address, the count byte and the data bytes, as for every other command.
int write_eeprom(Reader& reader, std::uint8_t address, std::uint8_t count, const char* data) {
    if (address < kFirstWriteAddress || address > kLastWriteAddress) return TOVI_E_RANGE;
    if (count > kMostWriteBytes) return TOVI_E_RANGE;
    const std::uint8_t head[] = {'Q', static_cast<std::uint8_t>(count + 2), address, count};
    const Field text(data, 2 * count);
    return exchange(reader, {head, 4, text.c_str()});
}

// The library neither keeps nor compares entries: the host decides which sound to request.
int take_entry(Reader& reader, Entry entry, link::Reply& reply) {
    const std::uint8_t head[] = {'J', 0x01, static_cast<std::uint8_t>(entry)};
    return exchange(reader, {head, 3}, reply);
}

int play_sound(Reader& reader, Sound sound) {
    const std::uint8_t head[] = {'J', 0x01, static_cast<std::uint8_t>(sound)};
    return send_request(reader, {head, 3});
}

int sound_buzzer(Reader& reader, std::uint8_t param) {
    const std::uint8_t head[] = {'U', 0x01, param};
    return send_request(reader, {head, 3});
}

int reset_reader(Reader& reader) {
    const std::uint8_t head[] = {'N', 0x00};
    return send_request(reader, {head, 2});
}

}  // namespace tovi::core
