/*
 * Runs one reader's operations one at a time: each call on an open slot holds the mutex until its
 * exchange with the reader ends. The slot owns the handle, which card_ also uses, from open to
 * destructor.
 */
#include "slot.h"

#include "access_check.h"

namespace tovi::pcsc {

std::unique_ptr<Slot> Slot::open(const DeviceName& name) {
    tovi_reader* reader = nullptr;
    if (tovi_reader_open(name.port.c_str(), name.baud, &reader) != TOVI_OK) return nullptr;
    // The constructor is private, out of reach of std::make_unique.
    return std::unique_ptr<Slot>(new Slot(reader));
}

Slot::Slot(tovi_reader* reader)
    : reader_(reader), card_(reader), commands_(access_bits_consistent) {}

Slot::~Slot() {
    tovi_reader_close(reader_);
}

bool Slot::present() {
    std::lock_guard<std::mutex> lock(mutex_);
    return card_.present();
}

bool Slot::power_up(Atr& atr) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!card_.power_up()) return false;
    atr = kMifareClassic1kAtr;
    return true;
}

void Slot::power_down() {
    std::lock_guard<std::mutex> lock(mutex_);
    card_.power_down();
    // Keys loaded by one application are not left for the next.
    commands_.forget_keys();
}

bool Slot::powered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return card_.powered();
}

Response Slot::transmit(const std::uint8_t* apdu, std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_.execute(card_, apdu, size);
}

ControlOutcome Slot::control(const std::uint8_t* command, std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    int result = 0;
    // The size is tested first, so an empty command is never read. 01 05 passes 5 to the buzzer;
    // 01 alone is not supported.
    if (size == 2 && command[0] == kControlBuzzer) {
        result = tovi_reader_buzzer(reader_, command[1]);
    } else if (size == 1 && command[0] == kControlReset) {
        // Goes through the card so that its selection and authentication are dropped too; it stays
        // powered, and loaded keys are kept.
        result = card_.reset_reader();
    } else {
        return ControlOutcome::not_supported;
    }
    return result == TOVI_OK ? ControlOutcome::done : ControlOutcome::link_failed;
}

}  // namespace tovi::pcsc
