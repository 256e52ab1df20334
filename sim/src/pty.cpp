#include "pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <stdexcept>

namespace tovi::sim {

Pty open_pty() {
    Pty pty;
    pty.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    char name[PATH_MAX];
    if (pty.master < 0 || ::grantpt(pty.master) != 0 || ::unlockpt(pty.master) != 0 ||
        ::ptsname_r(pty.master, name, sizeof name) != 0) {
        close_pty(pty);
        throw std::runtime_error("tovi-sim: no pseudo-terminal available");
    }
    pty.slave_path = name;
    pty.keeper = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (pty.keeper < 0) {
        close_pty(pty);
        throw std::runtime_error("tovi-sim: cannot open the pseudo-terminal's slave");
    }
    // Raw bytes from the start, so that a host that sets nothing still sees the frames whole.
    termios settings{};
    if (::tcgetattr(pty.keeper, &settings) == 0) {
        ::cfmakeraw(&settings);
        settings.c_cflag |= CLOCAL | CREAD;
        ::cfsetspeed(&settings, B9600);
        ::tcsetattr(pty.keeper, TCSANOW, &settings);
    }
    return pty;
}

void close_pty(Pty& pty) {
    if (pty.keeper >= 0) ::close(pty.keeper);
    if (pty.master >= 0) ::close(pty.master);
    pty.keeper = pty.master = -1;
}

namespace {

// The link's target, or nullopt when `link` is no symlink (or not there).
std::optional<std::string> link_target(const std::string& link) {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (length < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

bool replace_link(const std::string& link, const std::string& target) {
    const std::string temporary = link + ".tovi-sim." + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) return false;
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

LinkResult relink(const std::string& link, const std::string& target, const std::string& ours) {
    // A new link in one step that fails when another reader made it first.
    if (::symlink(target.c_str(), link.c_str()) == 0) return LinkResult::made;
    if (errno != EEXIST) return LinkResult::failed;
    const auto current = link_target(link);
    if (!current) return LinkResult::taken;  // a file, a device, a folder: not a link of ours
    struct stat seen;
    const bool dangling = ::stat(link.c_str(), &seen) != 0 && errno == ENOENT;
    if (*current == target || (!ours.empty() && *current == ours) || dangling) {
        return replace_link(link, target) ? LinkResult::made : LinkResult::failed;
    }
    return LinkResult::taken;
}

void unlink_if_ours(const std::string& link, const std::string& target) {
    if (link_target(link) == target) ::unlink(link.c_str());
}

void raise_thread_priority() {
    // Refused without the privilege: the thread then runs as before.
    [[maybe_unused]] const int ignored =
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), -20);
}

long long char_nanoseconds(int baud) {
    return baud > 0 ? 10LL * 1000000000LL / baud : 0;
}

}  // namespace tovi::sim
