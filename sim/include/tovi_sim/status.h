// The status byte of the virtual reader's replies. None collides with the library's own results
// (17, 18, 33, 34, 35), so a host can tell who refused.
#pragma once

#include <cstdint>

namespace tovi::sim {

enum class Status : std::uint8_t {
    ok = 0x00,
    no_card = 0x01,            // none in the field, or none in the state the command needs
    no_such_uid = 0x02,        // select, authentication: no card with that serial number
    auth_failed = 0x03,        // no key loaded, wrong key, or key B that the sector lets be read
    not_authenticated = 0x04,  // block outside the authenticated sector, or none authenticated
    access_denied = 0x05,      // refused by the access conditions; also any write of block 0
    sector_blocked = 0x06,     // the trailer holds inconsistent access bits
    bad_parameter = 0x0A,      // LEN or length wrong, not hex, unknown mode, sector or trailer
    unknown_command = 0x0B,
    no_pin_entry = 0x0C,  // no PIN entry waiting on the keypad
    eeprom_range = 0x0D,  // EEPROM address or length out of range
};

constexpr std::uint8_t status_byte(Status status) {
    return static_cast<std::uint8_t>(status);
}

}  // namespace tovi::sim
