// Kept apart: the kernel's termios2 (which carries any rate, standard or not) cannot share a
// file with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "pty.h"

namespace tovi::sim {

long long host_char_nanoseconds(int master) {
    termios2 settings{};
    if (::ioctl(master, TCGETS2, &settings) != 0) return char_nanoseconds(9600);
    const unsigned baud = settings.c_ospeed;
    if (baud == 0) return 0;
    // Start bit, data bits, parity, stop bits: as many bit times as the host set up.
    long long bits = 2;
    switch (settings.c_cflag & CSIZE) {
        case CS5:
            bits += 5;
            break;
        case CS6:
            bits += 6;
            break;
        case CS7:
            bits += 7;
            break;
        default:
            bits += 8;
            break;
    }
    if (settings.c_cflag & PARENB) ++bits;
    if (settings.c_cflag & CSTOPB) ++bits;
    return bits * 1000000000LL / baud;
}

}  // namespace tovi::sim
