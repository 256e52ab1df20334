// The virtual reader's device model: a pure object, request frame text in, reply frame text (or
// nothing) out. It holds the card in the field (if any) with its protocol state, the reader's
// two key stores, its EEPROM, its keypad queue and a log of sounds, buzzer and reset.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovi_sim/access_rules.h"
#include "tovi_sim/card.h"
#include "tovi_sim/event.h"

namespace tovi::sim {

constexpr char kEtx = 0x03;
constexpr int kEepromSize = 128;
constexpr int kEepromWritableFirst = 0x31;
constexpr int kEepromWritableLast = 0x7D;
constexpr int kMaxEepromRead = 30;
constexpr int kMaxPinLength = 30;

using Eeprom = std::array<std::uint8_t, kEepromSize>;

enum class CardState { idle, ready, active, authenticated };

class ReaderModel {
  public:
    // A fresh card (kDefaultUid) in the field.
    ReaderModel();
    explicit ReaderModel(std::optional<Card> card);
    ReaderModel(const ReaderModel& other);
    ReaderModel& operator=(const ReaderModel& other);
    ReaderModel(ReaderModel&&) noexcept;
    ReaderModel& operator=(ReaderModel&&) noexcept;
    ~ReaderModel();

    // One request frame: "60", hex text, ETX. Returns the reply frame ("60", status, LEN,
    // data, ETX, upper case), or nothing when the text is no frame at all (no "60" prefix or
    // no ETX at its end). Every frame gets a reply, also reset, buzzer and the sounds.
    std::optional<std::string> handle(std::string_view request);

    // Whether a request is structurally sound (prefix, hex digits in pairs, LEN matching the
    // bytes after it): what the line uses to find a frame after garbage.
    static bool well_formed(std::string_view request);

    // The card in the field. Inserting puts it there idle; removing leaves the field empty.
    void insert_card(Card card);
    std::optional<Card> remove_card();
    bool has_card() const;
    const Card* card() const;  // nullptr when the field is empty
    Card* card();              // raw access for setting up tests; no access rules
    CardState card_state() const;
    // The authenticated sector and key type, when the card is authenticated.
    std::optional<int> authenticated_sector() const;
    std::optional<KeyType> authenticated_key() const;

    // The key stores, one key per sector (0 to 15) and key type; empty until loaded.
    std::optional<Key> ram_key(int sector, KeyType type) const;
    std::optional<Key> eeprom_key(int sector, KeyType type) const;
    void set_ram_key(int sector, KeyType type, const Key& key);
    void set_eeprom_key(int sector, KeyType type, const Key& key);

    // A reader firmware that sends its own anticollision before every select: a select that
    // no anticollision has preceded since the request is refused with bad_parameter, as such
    // a reader refuses a host that skips it. Off by default: the card takes the select of a
    // serial number the host knows straight from READY.
    void set_insists_on_anticollision(bool insists);

    // The 128-byte EEPROM: 0x00 to 0x30 and 0x7E, 0x7F are the reader's own (read-only on the
    // line), 0x31 to 0x7D the host's.
    const Eeprom& eeprom() const;
    void set_eeprom(const Eeprom& content);

    // Keypad: entries typed in advance, taken one per PIN entry command. False (and nothing
    // queued) for an entry longer than kMaxPinLength or holding a NUL.
    bool queue_pin(std::string pin);
    std::size_t pending_pins() const;
    void clear_pins();

    const std::vector<Event>& events() const;
    void clear_events();

    // Opaque outside the model's own sources.
    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace tovi::sim
