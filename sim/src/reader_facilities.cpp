// The reader's own side: key stores, EEPROM, keypad, buzzer and reset.
#include <algorithm>

#include "model_state.h"

namespace tovi::sim {
namespace {

constexpr std::uint8_t kPinEntry = 0x01;
constexpr std::uint8_t kPinReEntry = 0x02;
constexpr std::uint8_t kErrorSound = 0x03;
constexpr std::uint8_t kOkSound = 0x04;

}  // namespace

// Each key type has two mode codes: 0x00 and 0x60 give key A, 0x01 and 0x61 give key B. Other
// values come back empty, which load_key() answers with bad_parameter.
std::optional<KeyType> key_type_of_mode(std::uint8_t mode) {
    if (mode == 0x00 || mode == 0x60) return KeyType::a;
    if (mode == 0x01 || mode == 0x61) return KeyType::b;
    return std::nullopt;
}

Eeprom factory_eeprom() {
    Eeprom eeprom{};
    const char tag[] = "TOVI-SIM";
    std::copy(tag, tag + 8, eeprom.begin());
    eeprom[8] = 0x01;  // format version of this layout
    return eeprom;
}

// Needs eight bytes: mode, sector, then the six key bytes. answer() checks that count beforehand,
// so the indexing needs no test here; the sector is tested because it indexes the store.
Reply load_key(KeyStore& keys, const std::vector<std::uint8_t>& params) {
    const auto type = key_type_of_mode(params[0]);
    const int sector = params[1];
    if (!type || sector >= kSectorCount) return refuse(Status::bad_parameter);
    Key key{};
    std::copy(params.begin() + 2, params.begin() + 8, key.begin());
    keys[sector][*type == KeyType::a ? 0 : 1] = key;
    return Reply{};
}

Reply eeprom_read(const ReaderModel::State& state, std::uint8_t address, std::uint8_t count) {
    // The sum is taken as int and cannot wrap: address 0xF0 with count 0x20 gives 272, not 16. A
    // count of 0 at a valid address succeeds with no data.
    if (address >= kEepromSize || count > kMaxEepromRead || address + count > kEepromSize) {
        return refuse(Status::eeprom_range);
    }
    const auto first = state.eeprom.begin() + address;
    return Reply{Status::ok, {first, first + count}};
}

Reply eeprom_write(ReaderModel::State& state, const std::vector<std::uint8_t>& params) {
    const int address = params[0];
    const int count = params[1];
    if (static_cast<int>(params.size()) != count + 2) return refuse(Status::bad_parameter);
    // With count 0, the address just past the writable range would pass the second test, since
    // address - 1 is then the last writable one; the third test catches it.
    if (address < kEepromWritableFirst || address + count - 1 > kEepromWritableLast ||
        address > kEepromWritableLast) {
        return refuse(Status::eeprom_range);
    }
    std::copy(params.begin() + 2, params.end(), state.eeprom.begin() + address);
    return Reply{};
}

Reply keypad(ReaderModel::State& state, std::uint8_t function) {
    switch (function) {
        case kPinEntry:
        case kPinReEntry: {
            if (state.pins.empty()) return refuse(Status::no_pin_entry);
            // Copied before the pop, which destroys the front element. Entry and re-entry draw on
            // the same queue, so each takes the next PIN.
            const std::string pin = state.pins.front();
            state.pins.pop_front();
            return Reply{Status::ok, {pin.begin(), pin.end()}};
        }
        case kErrorSound:
            state.events.push_back({EventKind::error_sound, 0});
            return Reply{};
        case kOkSound:
            state.events.push_back({EventKind::ok_sound, 0});
            return Reply{};
        default:
            return refuse(Status::bad_parameter);
    }
}

Reply buzzer(ReaderModel::State& state, std::uint8_t param) {
    state.events.push_back({EventKind::buzzer, param});
    return Reply{};
}

Reply reset(ReaderModel::State& state) {
    state.drop_to_idle();
    // The RAM keys go, so a host must load them again; the EEPROM keys and content are not
    // assigned here.
    state.ram_keys = {};
    state.events.push_back({EventKind::reset, 0});
    return Reply{};
}

}  // namespace tovi::sim
