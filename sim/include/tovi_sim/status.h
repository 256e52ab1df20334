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

// What a status byte means, in a few words; nullptr for a byte that is no status of ours.
constexpr const char* status_text(unsigned status) {
    switch (status) {
        case 0x00:
            return "ok";
        case 0x01:
            return "no card answered";
        case 0x02:
            return "no card with that serial number";
        case 0x03:
            return "authentication failed";
        case 0x04:
            return "block not in the authenticated sector";
        case 0x05:
            return "refused by the access conditions";
        case 0x06:
            return "sector blocked";
        case 0x0A:
            return "bad parameter";
        case 0x0B:
            return "unknown command";
        case 0x0C:
            return "no PIN entry waiting";
        case 0x0D:
            return "EEPROM address or length out of range";
        default:
            return nullptr;
    }
}

}  // namespace tovi::sim
