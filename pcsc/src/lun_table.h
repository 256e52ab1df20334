// The readers pcscd opened on this driver, by Lun. pcscd calls from a thread per reader and
// from applications' threads at once; the table's lock covers only finding a slot.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "slot.h"

namespace tovi::pcsc {

constexpr int kMaxReaders = 16;  // as many as one pcscd serves

class LunTable {
  public:
    // False when the Lun is taken or the table is full.
    bool add(unsigned long lun, std::shared_ptr<Slot> slot);
    std::shared_ptr<Slot> find(unsigned long lun) const;
    // The slot lives on while a call still holds it.
    std::shared_ptr<Slot> remove(unsigned long lun);

  private:
    mutable std::mutex mutex_;
    std::map<unsigned long, std::shared_ptr<Slot>> slots_;
};

LunTable& luns();

}  // namespace tovi::pcsc
