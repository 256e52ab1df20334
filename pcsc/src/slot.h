// One reader of the driver (one pcscd Lun): its handle, its card, its key slots, and the lock
// that keeps pcscd's polling thread and an application's APDUs from meeting on the line.
// Readers do not share anything: different slots run in parallel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "atr.h"
#include "device_name.h"
#include "reader_card.h"
#include "storage_commands.h"

namespace tovi::pcsc {

enum class ControlOutcome { done, not_supported, link_failed };

// The driver's own control commands (IFDHControl with kEscapeCode): 01 PP sounds the buzzer
// with parameter PP; 02 resets the reader (the card goes back to idle).
constexpr std::uint8_t kControlBuzzer = 0x01, kControlReset = 0x02;

class Slot {
  public:
    // Nothing when the port does not open or refuses its configuration.
    static std::unique_ptr<Slot> open(const DeviceName& name);
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    bool present();
    // The ATR on success; nothing when no card answers.
    bool power_up(Atr& atr);
    void power_down();
    bool powered();
    Response transmit(const std::uint8_t* apdu, std::size_t size);
    ControlOutcome control(const std::uint8_t* command, std::size_t size);

  private:
    explicit Slot(tovi_reader* reader);

    std::mutex mutex_;
    tovi_reader* reader_;
    ReaderCard card_;
    StorageCommands commands_;
};

}  // namespace tovi::pcsc
