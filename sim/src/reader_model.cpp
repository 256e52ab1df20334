/*
 * Turns the text of one request into the text of its reply and keeps the reader's state between
 * requests. handle() parses the frame, answer() checks its shape and parameter count, dispatch()
 * calls the card or facility function for the command, and reply_frame() encodes the result. The
 * count check has to come before dispatch(), which indexes the parameters without a test of its
 * own. The other methods read or change the same State directly, outside the line protocol. No
 * method here takes a lock, so callers on several threads must take turns.
 */
#include "tovi_sim/reader_model.h"

#include <stdexcept>

#include "link/hex.h"
#include "model_state.h"
#include "request.h"

namespace tovi::sim {
namespace {

enum Command : std::uint8_t {
    kRequest = 0x41,
    kAnticollision = 0x42,
    kSelect = 0x43,
    kAuthenticate = 0x44,
    kAuthenticateE2 = 0x53,
    kRead = 0x46,
    kWrite = 0x47,
    kKeypad = 0x4A,
    kLoadKey = 0x4C,
    kLoadKeyE2 = 0x52,
    kReset = 0x4E,
    kEepromRead = 0x50,
    kEepromWrite = 0x51,
    kBuzzer = 0x55,
};

// Parameter bytes each command takes; -1 for the EEPROM write, whose count byte decides.
int expected_params(std::uint8_t command) {
    switch (command) {
        case kRequest:
        case kRead:
        case kKeypad:
        case kBuzzer:
            return 1;
        case kAnticollision:
            return 5;
        case kSelect:
            return 4;
        case kAuthenticate:
        case kAuthenticateE2:
            return 7;
        case kLoadKey:
        case kLoadKeyE2:
            return 8;
        case kWrite:
            return 1 + kBlockSize;
        case kReset:
            return 0;
        case kEepromRead:
            return 2;
        case kEepromWrite:
            return -1;
        default:
            // Kept apart from -1, so that answer() can tell an unknown command from one with a
            // variable length.
            return -2;
    }
}

Reply dispatch(ReaderModel::State& state, const Request& request) {
    const auto& p = request.params;
    switch (request.command) {
        case kRequest:
            return card_request(state, p[0]);
        case kAnticollision:
            return card_anticollision(state, p[0]);
        case kSelect:
            return card_select(state, {p[0], p[1], p[2], p[3]});
        case kAuthenticate:
            return card_authenticate(state, state.ram_keys, p);
        case kAuthenticateE2:
            return card_authenticate(state, state.eeprom_keys, p);
        case kRead:
            return card_read(state, p[0]);
        case kWrite:
            // The pointer covers the kBlockSize data bytes after the block number; the count check
            // in answer() guarantees that they are there.
            return card_write(state, p[0], p.data() + 1);
        case kKeypad:
            return keypad(state, p[0]);
        case kLoadKey:
            return load_key(state.ram_keys, p);
        case kLoadKeyE2:
            return load_key(state.eeprom_keys, p);
        case kReset:
            return reset(state);
        case kEepromRead:
            return eeprom_read(state, p[0], p[1]);
        case kEepromWrite:
            return eeprom_write(state, p);
        case kBuzzer:
            return buzzer(state, p[0]);
        default:
            return refuse(Status::unknown_command);
    }
}

// The checks run from the outside in: shape, command, parameter count. A malformed frame gives
// bad_parameter whatever its command byte was, because parse_request() fills in the command only
// for a well-formed one.
Reply answer(ReaderModel::State& state, const Request& request) {
    if (request.shape != Request::Shape::well_formed) return refuse(Status::bad_parameter);
    const int expected = expected_params(request.command);
    if (expected == -2) return refuse(Status::unknown_command);
    const int got = static_cast<int>(request.params.size());
    // The EEPROM write must at least bring its address and count bytes, since eeprom_write() reads
    // both before it compares the count with the real length.
    if (expected == -1 ? got < 2 : got != expected) return refuse(Status::bad_parameter);
    return dispatch(state, request);
}

// Lays out status, data length and data as hex between "60" and ETX. A reply without data is two
// bytes, so 2 + 4 + 1 = 7 characters; one with 16 data bytes has 39.
std::string reply_frame(const Reply& reply) {
    std::vector<std::uint8_t> bytes;
    bytes.push_back(status_byte(reply.status));
    // The length goes out as one byte, so a reply's data must not exceed 255 bytes.
    bytes.push_back(static_cast<std::uint8_t>(reply.data.size()));
    bytes.insert(bytes.end(), reply.data.begin(), reply.data.end());
    // One character longer than the digits; pop_back() takes the extra one off again, so that ETX
    // follows the last digit directly.
    std::string text(bytes.size() * 2 + 1, '\0');
    tovi::encode_hex(bytes.data(), text.data(), static_cast<int>(bytes.size()));
    text.pop_back();
    return "60" + text + kEtx;
}

std::size_t key_index(KeyType type) {
    return type == KeyType::a ? 0 : 1;
}

// Guards the calls made from C++, where a wrong sector is a programming error and throws. A wrong
// sector in a load-key request is refused with a status by load_key() instead.
std::size_t checked_sector(int sector) {
    if (sector < 0 || sector >= kSectorCount) throw std::out_of_range("sector");
    return static_cast<std::size_t>(sector);
}

}  // namespace

// Starts with a default card in the field; pass std::nullopt to the other constructor for an empty
// field.
ReaderModel::ReaderModel() : ReaderModel(Card()) {}

ReaderModel::ReaderModel(std::optional<Card> card) : state_(std::make_unique<State>()) {
    state_->card = std::move(card);
    state_->eeprom = factory_eeprom();
}

// Copies the whole State, so that the two models go their own ways afterwards. `other` must not
// have been moved from, as its state_ would be null.
ReaderModel::ReaderModel(const ReaderModel& other)
    : state_(std::make_unique<State>(*other.state_)) {}

ReaderModel& ReaderModel::operator=(const ReaderModel& other) {
    // The new State is complete before the old one is released, so an exception while copying
    // leaves this model as it was.
    if (this != &other) state_ = std::make_unique<State>(*other.state_);
    return *this;
}

ReaderModel::ReaderModel(ReaderModel&&) noexcept = default;
ReaderModel& ReaderModel::operator=(ReaderModel&&) noexcept = default;
// Defaulted here and not in the class, because destroying the unique_ptr needs the full definition
// of State, which model_state.h brings in.
ReaderModel::~ReaderModel() = default;

// An empty result means silence on the line: text that is no frame gets no answer, while a
// malformed frame still gets a refusal.
std::optional<std::string> ReaderModel::handle(std::string_view request) {
    const Request parsed = parse_request(request);
    if (parsed.shape == Request::Shape::not_a_frame) return std::nullopt;
    return reply_frame(answer(*state_, parsed));
}

// Judges the frame alone; a well-formed request may still be refused for its command or parameter
// count.
bool ReaderModel::well_formed(std::string_view request) {
    return parse_request(request).shape == Request::Shape::well_formed;
}

void ReaderModel::insert_card(Card card) {
    state_->card = std::move(card);
    // A selection or authentication belongs to the card that was there before and must not carry
    // over to the new one.
    state_->drop_to_idle();
}

std::optional<Card> ReaderModel::remove_card() {
    std::optional<Card> card = std::move(state_->card);
    // A moved-from optional still counts as holding a value, so without this has_card() would go
    // on returning true.
    state_->card.reset();
    state_->drop_to_idle();
    return card;
}

bool ReaderModel::has_card() const {
    return state_->card.has_value();
}
const Card* ReaderModel::card() const {
    return state_->card ? &*state_->card : nullptr;
}
Card* ReaderModel::card() {
    return state_->card ? &*state_->card : nullptr;
}
CardState ReaderModel::card_state() const {
    return state_->card_state;
}

std::optional<int> ReaderModel::authenticated_sector() const {
    // auth_sector means something only in this state, so it is not handed out in any other;
    // authenticated_key() follows the same rule.
    if (state_->card_state != CardState::authenticated) return std::nullopt;
    return state_->auth_sector;
}

std::optional<KeyType> ReaderModel::authenticated_key() const {
    if (state_->card_state != CardState::authenticated) return std::nullopt;
    return state_->auth_key;
}

std::optional<Key> ReaderModel::ram_key(int sector, KeyType type) const {
    return state_->ram_keys[checked_sector(sector)][key_index(type)];
}

std::optional<Key> ReaderModel::eeprom_key(int sector, KeyType type) const {
    return state_->eeprom_keys[checked_sector(sector)][key_index(type)];
}

void ReaderModel::set_ram_key(int sector, KeyType type, const Key& key) {
    state_->ram_keys[checked_sector(sector)][key_index(type)] = key;
}

void ReaderModel::set_eeprom_key(int sector, KeyType type, const Key& key) {
    state_->eeprom_keys[checked_sector(sector)][key_index(type)] = key;
}

const Eeprom& ReaderModel::eeprom() const {
    return state_->eeprom;
}
void ReaderModel::set_insists_on_anticollision(bool insists) {
    state_->insists_on_anticollision = insists;
}

void ReaderModel::set_eeprom(const Eeprom& content) {
    // Replaces every byte, without the writable range that eeprom_write() holds a host to.
    state_->eeprom = content;
}

bool ReaderModel::queue_pin(std::string pin) {
    // An empty PIN is accepted, and keypad() then answers ok with no data.
    if (pin.size() > kMaxPinLength || pin.find('\0') != std::string::npos) return false;
    state_->pins.push_back(std::move(pin));
    return true;
}

std::size_t ReaderModel::pending_pins() const {
    return state_->pins.size();
}
void ReaderModel::clear_pins() {
    state_->pins.clear();
}
const std::vector<Event>& ReaderModel::events() const {
    // A reference to the live list, which later requests extend; copy it to keep a snapshot.
    return state_->events;
}
void ReaderModel::clear_events() {
    state_->events.clear();
}

}  // namespace tovi::sim
