// The two timed transfers every exchange is made of, run step by step over a Port as the
// Windows calls would run them. A null port stands for an invalid handle: every step fails.
#pragma once

#include <cstdint>

#include "link/port.h"

namespace tovi::link {

inline constexpr int kTransferFailed = -1;

// Reads up to `count` bytes within 8 x count + timeout ms, ending early after a 10 ms gap once
// a byte has come: the number read (0 on a silent line), or kTransferFailed.
int timed_read(Port* port, void* buffer, int count, int timeout);
// Discards both queues, then writes `count` bytes within 8 x count + timeout ms: the number
// that went out, or kTransferFailed.
int purge_and_write(Port* port, const void* buffer, int count, int timeout);

}  // namespace tovi::link
