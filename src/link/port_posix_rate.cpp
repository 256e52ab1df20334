// termios2 from the kernel's own header, so that its layout is the one of this architecture.
#include "link/port_posix_rate.h"

#if defined(__linux__)
#include <asm/termbits.h>
#include <sys/ioctl.h>
#endif

namespace tovi::link {

#if defined(__linux__)

bool kernel_rate(int fd, std::uint32_t& rate) {
    termios2 settings{};
    if (::ioctl(fd, TCGETS2, &settings) != 0) return false;
    rate = settings.c_ospeed;
    return true;
}

bool set_kernel_rate(int fd, std::uint32_t rate) {
    termios2 settings{};
    if (rate == 0 || ::ioctl(fd, TCGETS2, &settings) != 0) return false;
    settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ospeed = rate;
    settings.c_ispeed = rate;
    return ::ioctl(fd, TCSETS2, &settings) == 0;
}

#else

bool kernel_rate(int, std::uint32_t&) {
    return false;
}
bool set_kernel_rate(int, std::uint32_t) {
    return false;
}

#endif

}  // namespace tovi::link
