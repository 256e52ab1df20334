// Any baud rate on Linux, through the kernel's termios2 (BOTHER). Kept apart from
// port_posix.cpp because <asm/termbits.h> and <termios.h> cannot share a translation unit.
#pragma once

#include <cstdint>

namespace tovi::link {

// The output rate the driver applies, in bits per second; false where termios2 is missing.
bool kernel_rate(int fd, std::uint32_t& rate);
// Sets input and output to `rate` with BOTHER; false where it is refused or not available.
bool set_kernel_rate(int fd, std::uint32_t rate);

}  // namespace tovi::link
