#include "reader_card.h"

#include <chrono>
#include <thread>

namespace tovi::pcsc {
namespace {

constexpr int kWakeUpAll = 0x52;  // WUPA: also a card left in the halt state answers
constexpr int kAnticollision = 0x00;
// The key type in the reader's own values: the MIFARE authentication commands.
constexpr int kModeKeyA = 0x60, kModeKeyB = 0x61;
// The reset's reply is not read: it must be out, and dropped by the next purge, before the next
// request, or it would be taken for that request's reply.
constexpr auto kResetSettle = std::chrono::milliseconds(100);
// A card that has just answered is present: the probe waits until the link falls quiet, and
// pcscd's next poll still comes well within a second.
constexpr auto kFreshAnswer = std::chrono::milliseconds(300);

CardOutcome outcome_of(int result) {
    if (result == TOVI_OK) return CardOutcome::ok;
    return result > 0 ? CardOutcome::refused : CardOutcome::link_failed;
}

}  // namespace

bool ReaderCard::power_up() {
    powered_ = selected_ = false;
    authentication_.reset();
    Uid uid{};
    if (tovi_reader_request(reader_, kWakeUpAll, nullptr) != TOVI_OK) return false;
    if (tovi_reader_anticoll(reader_, kAnticollision, uid.data()) != TOVI_OK) return false;
    if (tovi_reader_select(reader_, uid.data(), nullptr) != TOVI_OK) return false;
    uid_ = uid;
    powered_ = selected_ = true;
    return true;
}

void ReaderCard::power_down() {
    powered_ = false;
    reset_reader();
}

int ReaderCard::reset_reader() {
    lost_selection();
    const int result = tovi_reader_reset(reader_);
    if (result == TOVI_OK) std::this_thread::sleep_for(kResetSettle);
    return result;
}

void ReaderCard::lost_selection() {
    selected_ = false;
    authentication_.reset();
}

bool ReaderCard::present() {
    if (powered_ && selected_ && std::chrono::steady_clock::now() - last_answer_ < kFreshAnswer) {
        return true;
    }
    if (!powered_) {
        selected_ = false;
        return tovi_reader_request(reader_, kWakeUpAll, nullptr) == TOVI_OK;
    }
    if (select_again() != TOVI_OK) {
        // Gone, or another card in its place: pcscd sees a removal, then a new card.
        powered_ = false;
        lost_selection();
        return false;
    }
    if (authentication_ && authenticate_now(*authentication_) != TOVI_OK) authentication_.reset();
    return true;
}

int ReaderCard::select_again() {
    selected_ = false;
    const int requested = tovi_reader_request(reader_, kWakeUpAll, nullptr);
    if (requested != TOVI_OK) return requested;
    const int selected = tovi_reader_select(reader_, uid_.data(), nullptr);
    selected_ = selected == TOVI_OK;
    return selected;
}

int ReaderCard::authenticate_now(const Authentication& authentication) {
    const int mode = authentication.type == KeyType::a ? kModeKeyA : kModeKeyB;
    if (!selected_) {
        const int selected = select_again();
        if (selected != TOVI_OK) return selected;
    }
    const int loaded =
        tovi_reader_load_key(reader_, mode, authentication.sector, authentication.key.data());
    if (loaded != TOVI_OK) return loaded;
    const int result = tovi_reader_authenticate(reader_, mode, uid_.data(), authentication.sector);
    // A card that refuses a key goes back to idle.
    if (result != TOVI_OK) selected_ = false;
    return result;
}

CardOutcome ReaderCard::authenticate(int sector, KeyType type, const Key& key) {
    authentication_.reset();
    const Authentication wanted{sector, type, key};
    const int result = authenticate_now(wanted);
    if (result == TOVI_OK) authentication_ = wanted;
    return outcome_of(answered(result));
}

int ReaderCard::answered(int result) {
    if (result == TOVI_OK) last_answer_ = std::chrono::steady_clock::now();
    return result;
}

CardOutcome ReaderCard::ended_by(int result) {
    if (result != TOVI_OK) lost_selection();  // the card's NAK ends its session
    return outcome_of(answered(result));
}

CardOutcome ReaderCard::read_block(int block, Block& data) {
    return ended_by(tovi_reader_read_block(reader_, block, data.data()));
}

CardOutcome ReaderCard::write_block(int block, const Block& data) {
    return ended_by(tovi_reader_write_block(reader_, block, data.data()));
}

}  // namespace tovi::pcsc
