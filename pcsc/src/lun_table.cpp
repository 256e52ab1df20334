/*
 * Maps each Lun to a shared slot under one mutex, which is released before the caller uses the
 * slot.
 */
#include "lun_table.h"

namespace tovi::pcsc {

bool LunTable::add(unsigned long lun, std::shared_ptr<Slot> slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (slots_.size() >= kMaxReaders || slots_.count(lun) != 0) return false;
    slots_.emplace(lun, std::move(slot));
    return true;
}

std::shared_ptr<Slot> LunTable::find(unsigned long lun) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = slots_.find(lun);
    return found == slots_.end() ? nullptr : found->second;
}

std::shared_ptr<Slot> LunTable::remove(unsigned long lun) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = slots_.find(lun);
    if (found == slots_.end()) return nullptr;
    // Moved out before the erase: if this is the last reference, the reader closes in the caller,
    // after the lock is released.
    auto slot = std::move(found->second);
    slots_.erase(found);
    return slot;
}

LunTable& luns() {
    static LunTable table;
    return table;
}

}  // namespace tovi::pcsc
