// What the reader model holds, shared by the files that carry out its commands.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "tovi_sim/access_rules.h"
#include "tovi_sim/card.h"
#include "tovi_sim/event.h"
#include "tovi_sim/reader_model.h"
#include "tovi_sim/status.h"

namespace tovi::sim {

// One key per sector and key type.
using KeyStore = std::array<std::array<std::optional<Key>, 2>, kSectorCount>;

struct Reply {
    Status status = Status::ok;
    std::vector<std::uint8_t> data;
};

inline Reply refuse(Status status) {
    return Reply{status, {}};
}

struct ReaderModel::State {
    std::optional<Card> card;
    CardState card_state = CardState::idle;
    int auth_sector = -1;
    KeyType auth_key = KeyType::a;
    KeyStore ram_keys{};
    KeyStore eeprom_keys{};
    Eeprom eeprom{};
    std::deque<std::string> pins;
    std::vector<Event> events;
    bool insists_on_anticollision = false;
    bool anticollision_done = false;  // since the last request

    void forget_authentication() { auth_sector = -1; }
    void drop_to_idle() {
        card_state = CardState::idle;
        forget_authentication();
    }
};

// Key type from a key load or authentication mode byte: 0x00 or 0x60 key A, 0x01 or 0x61 key B.
std::optional<KeyType> key_type_of_mode(std::uint8_t mode);

// Card commands (params are the bytes after LEN, already checked for count).
Reply card_request(ReaderModel::State& state, std::uint8_t mode);
Reply card_anticollision(ReaderModel::State& state, std::uint8_t mode);
Reply card_select(ReaderModel::State& state, const Uid& uid);
Reply card_authenticate(ReaderModel::State& state, const KeyStore& keys,
                        const std::vector<std::uint8_t>& params);
Reply card_read(ReaderModel::State& state, std::uint8_t block);
Reply card_write(ReaderModel::State& state, std::uint8_t block, const std::uint8_t* data);

// The reader's own facilities.
Reply load_key(KeyStore& keys, const std::vector<std::uint8_t>& params);
Reply eeprom_read(const ReaderModel::State& state, std::uint8_t address, std::uint8_t count);
Reply eeprom_write(ReaderModel::State& state, const std::vector<std::uint8_t>& params);
Reply keypad(ReaderModel::State& state, std::uint8_t function);
Reply buzzer(ReaderModel::State& state, std::uint8_t param);
Reply reset(ReaderModel::State& state);

// The reader's own bytes at the start of its EEPROM.
Eeprom factory_eeprom();

}  // namespace tovi::sim
