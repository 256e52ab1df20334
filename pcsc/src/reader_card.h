// The card in a reader's field, over a reader handle: power up runs the card road (request,
// anticollision, select), authentication loads the slot's key into the reader for that sector
// first, and the presence probe keeps a running session whole (the card selected again and its
// sector authenticated again), so that pcscd's polling between two APDUs costs an application
// nothing.
#pragma once

#include <chrono>
#include <optional>

#include "storage_card.h"
#include "tovi.h"

namespace tovi::pcsc {

class ReaderCard : public StorageCard {
  public:
    explicit ReaderCard(tovi_reader* reader) : reader_(reader) {}

    // False (and the card unpowered) when no card answers the road.
    bool power_up();
    // The reader's reset: its field drops, and the card goes back to idle.
    void power_down();
    // The reader's reset, on request: the card goes back to idle, so the next authentication
    // runs the road again.
    int reset_reader();
    // Whether a card is in the field; a powered card must still be the one powered up.
    bool present();
    bool powered() const { return powered_; }

    Uid uid() const override { return uid_; }
    CardOutcome authenticate(int sector, KeyType type, const Key& key) override;
    bool authenticated(int sector) const override {
        return authentication_ && authentication_->sector == sector;
    }
    CardOutcome read_block(int block, Block& data) override;
    CardOutcome write_block(int block, const Block& data) override;

  private:
    struct Authentication {
        int sector;
        KeyType type;
        Key key;
    };
    // Request and select of the known UID, for a card that a refusal or a probe left idle.
    int select_again();
    int authenticate_now(const Authentication& authentication);
    CardOutcome ended_by(int result);
    int answered(int result);
    void lost_selection();

    tovi_reader* reader_;
    bool powered_ = false;
    bool selected_ = false;
    Uid uid_{};
    std::optional<Authentication> authentication_;
    std::chrono::steady_clock::time_point last_answer_{};
};

}  // namespace tovi::pcsc
