// POSIX serial backend: gives the Windows serial effects with termios, flock and poll.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "link/port.h"
#include "link/port_posix_rate.h"

namespace tovi::link {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

struct StandardRate {
    std::uint32_t rate;
    speed_t constant;
};
constexpr StandardRate kStandardRates[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000},
#endif
};

bool standard_rate(std::uint32_t rate, speed_t& constant) {
    for (const auto& entry : kStandardRates) {
        if (entry.rate == rate) {
            constant = entry.constant;
            return true;
        }
    }
    return false;
}

std::uint32_t rate_of(speed_t constant) {
    for (const auto& entry : kStandardRates) {
        if (entry.constant == constant) return entry.rate;
    }
    return 0;
}

// Waits for `events` on fd until `deadline` (or for ever when there is none), never spinning.
// Returns the poll revents, 0 on time-out, -1 on failure.
int wait_for(int fd, short events, const Clock::time_point* deadline) {
    for (;;) {
        timespec wait{};
        timespec* wait_ptr = nullptr;
        if (deadline != nullptr) {
            const auto left = *deadline - Clock::now();
            if (left <= nanoseconds::zero()) return 0;
            const auto ns = std::chrono::duration_cast<nanoseconds>(left).count();
            wait.tv_sec = static_cast<time_t>(ns / 1000000000);
            wait.tv_nsec = static_cast<long>(ns % 1000000000);
            wait_ptr = &wait;
        }
        pollfd entry{fd, events, 0};
        const int ready = ::ppoll(&entry, 1, wait_ptr, nullptr);
        if (ready > 0) return entry.revents;
        if (ready == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

class PosixPort final : public Port {
  public:
    explicit PosixPort(int fd) : fd_(fd) {}
    ~PosixPort() override {
        if (fd_ >= 0) release();
    }

    bool setup_queues(std::uint32_t, std::uint32_t) override { return ::isatty(fd_) == 1; }

    bool get_line_settings(LineSettings& settings) override {
        if (::tcgetattr(fd_, &native_) != 0) return false;
        settings.baud_rate = current_rate();
        switch (native_.c_cflag & CSIZE) {
            case CS5:
                settings.byte_size = 5;
                break;
            case CS6:
                settings.byte_size = 6;
                break;
            case CS7:
                settings.byte_size = 7;
                break;
            default:
                settings.byte_size = 8;
                break;
        }
        settings.parity = (native_.c_cflag & PARENB) ? ((native_.c_cflag & PARODD) ? 1 : 2) : 0;
        settings.stop_bits = (native_.c_cflag & CSTOPB) ? 2 : 0;
        return true;
    }

    bool set_line_settings(const LineSettings& settings) override {
        termios wanted = native_;
        if (!frame_format(settings, wanted)) return false;
        make_raw(wanted);
        speed_t constant{};
        const bool standard = standard_rate(settings.baud_rate, constant);
        if (standard &&
            (::cfsetispeed(&wanted, constant) != 0 || ::cfsetospeed(&wanted, constant) != 0)) {
            return false;
        }
        if (::tcsetattr(fd_, TCSANOW, &wanted) != 0) return false;
        if (!standard && !set_kernel_rate(fd_, settings.baud_rate)) return false;
        // tcsetattr succeeds when any part was taken: check that the driver took the rate.
        termios applied{};
        if (::tcgetattr(fd_, &applied) != 0) return false;
        native_ = applied;
        return rate_close_to(current_rate(), settings.baud_rate);
    }

    bool get_timeouts(Timeouts& timeouts) override {
        timeouts = timeouts_;
        return true;
    }
    bool set_timeouts(const Timeouts& timeouts) override {
        timeouts_ = timeouts;
        return true;
    }

    // Output is flushed only when the driver still holds some: every write has drained, and
    // on a pseudo-terminal an output flush would also throw away what the other side has
    // not read yet, though it has left our side.
    bool purge() override {
        int queued = 0;
        const bool pending_output = ::ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued > 0;
        return ::tcflush(fd_, pending_output ? TCIOFLUSH : TCIFLUSH) == 0;
    }

    bool read(void* buffer, std::uint32_t count, std::uint32_t& transferred) override {
        transferred = 0;
        auto* bytes = static_cast<unsigned char*>(buffer);
        const auto start = Clock::now();
        const std::uint64_t total_ms =
            std::uint64_t{timeouts_.read_total_multiplier} * count + timeouts_.read_total_constant;
        const bool has_total =
            timeouts_.read_total_multiplier != 0 || timeouts_.read_total_constant != 0;
        const auto total_deadline = start + milliseconds(total_ms);
        auto last_byte = start;
        while (transferred < count) {
            const ssize_t n = ::read(fd_, bytes + transferred, count - transferred);
            if (n > 0) {
                transferred += static_cast<std::uint32_t>(n);
                last_byte = Clock::now();
                continue;
            }
            if (n == 0) return false;  // end of file: the device went away
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return false;

            Clock::time_point deadline = Clock::time_point::max();
            if (has_total) deadline = total_deadline;
            if (transferred > 0 && timeouts_.read_interval != 0) {
                deadline = std::min(deadline, last_byte + milliseconds(timeouts_.read_interval));
            }
            const bool bounded = deadline != Clock::time_point::max();
            const int revents = wait_for(fd_, POLLIN, bounded ? &deadline : nullptr);
            if (revents == 0) break;  // a time-out is not a failure
            if (revents < 0 || (revents & (POLLERR | POLLNVAL))) return false;
            if ((revents & POLLHUP) && !(revents & POLLIN)) return false;
        }
        return true;
    }

    bool write(const void* buffer, std::uint32_t count, std::uint32_t& transferred) override {
        transferred = 0;
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        const std::uint64_t total_ms = std::uint64_t{timeouts_.write_total_multiplier} * count +
                                       timeouts_.write_total_constant;
        const bool has_total =
            timeouts_.write_total_multiplier != 0 || timeouts_.write_total_constant != 0;
        const auto deadline = Clock::now() + milliseconds(total_ms);
        const Clock::time_point* bound = has_total ? &deadline : nullptr;
        while (transferred < count) {
            const ssize_t n = ::write(fd_, bytes + transferred, count - transferred);
            if (n > 0) {
                transferred += static_cast<std::uint32_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
            const int revents = wait_for(fd_, POLLOUT, bound);
            if (revents == 0) return true;  // time-out: report what went out
            if (revents < 0 || (revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
        }
        return drain(bound, transferred);
    }

    bool close() override { return release(); }

  private:
    // Waits until the output queue is empty, so that the purge before the next request
    // cannot discard the tail of this one. Bytes still queued at the deadline did not go out.
    bool drain(const Clock::time_point* deadline, std::uint32_t& transferred) {
        for (;;) {
            int queued = 0;
            if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) return true;
            // The driver's queue can be empty while the UART still shifts out its last
            // character; where the driver reports it, wait for the transmitter too.
            bool shifting = false;
#ifdef TIOCSERGETLSR
            unsigned int line_status = 0;
            shifting = queued <= 0 && ::ioctl(fd_, TIOCSERGETLSR, &line_status) == 0 &&
                       !(line_status & TIOCSER_TEMT);
#endif
            if (queued <= 0 && !shifting) return true;
            queued = std::max(queued, 1);
            const auto now = Clock::now();
            if (deadline != nullptr && now >= *deadline) {
                transferred -= std::min(transferred, static_cast<std::uint32_t>(queued));
                return true;
            }
            // Sleep for about the time the queued characters take on the wire (10 bits each).
            const std::uint32_t rate = std::max<std::uint32_t>(current_rate(), 300);
            const auto wire_ns =
                std::uint64_t{10} * 1000000000 * static_cast<std::uint64_t>(queued) / rate;
            auto nap = nanoseconds(static_cast<nanoseconds::rep>(wire_ns));
            nap = std::clamp(nap, nanoseconds(100000), nanoseconds(50000000));
            if (deadline != nullptr) nap = std::min(nap, *deadline - now);
            const auto ns = nap.count();
            timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
            ::nanosleep(&wait, nullptr);
        }
    }

    bool release() {
        // Clear the exclusive flag: it outlives our descriptor while the other side is open.
        ::ioctl(fd_, TIOCNXCL);
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        return closed;
    }

    static bool frame_format(const LineSettings& settings, termios& t) {
        t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
        switch (settings.byte_size) {
            case 5:
                t.c_cflag |= CS5;
                break;
            case 6:
                t.c_cflag |= CS6;
                break;
            case 7:
                t.c_cflag |= CS7;
                break;
            case 8:
                t.c_cflag |= CS8;
                break;
            default:
                return false;
        }
        if (settings.parity == 1) t.c_cflag |= PARENB | PARODD;
        if (settings.parity == 2) t.c_cflag |= PARENB;
        if (settings.parity > 2) return false;
        if (settings.stop_bits != 0) t.c_cflag |= CSTOPB;
        return true;
    }

    // Every byte passes unchanged. Software flow control goes off: a terminal comes up with
    // IXON set, and one 0x13 from the reader or from noise would then stop our output until
    // a 0x11 happened to arrive. This reader speaks only hex digits and ETX, and a Windows
    // port has no XON/XOFF unless a program set it, so off is what "as the port had it"
    // means here. Hardware flow control (CRTSCTS) and the modem lines stay as they were.
    static void make_raw(termios& t) {
        t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                            ICRNL | INPCK | IMAXBEL | IXON | IXOFF | IXANY);
#ifdef IUCLC
        t.c_iflag &= ~static_cast<tcflag_t>(IUCLC);
#endif
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
        t.c_cflag |= CREAD | CLOCAL;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
    }

    std::uint32_t current_rate() const {
        std::uint32_t rate = 0;
        if (kernel_rate(fd_, rate)) return rate;
        return rate_of(::cfgetospeed(&native_));
    }

    // Drivers round odd rates to what their clock divides; within 3% a UART still frames.
    static bool rate_close_to(std::uint32_t actual, std::uint32_t wanted) {
        if (actual == 0 || wanted == 0) return false;
        const auto diff = actual > wanted ? actual - wanted : wanted - actual;
        return std::uint64_t{diff} * 100 <= std::uint64_t{wanted} * 3;
    }

    int fd_;
    termios native_{};
    Timeouts timeouts_{};
};

}  // namespace

std::unique_ptr<Port> open_device_port(const char* name) {
    const int fd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // flock keeps out a second opener even when it is root; TIOCEXCL adds the tty's own lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || (::isatty(fd) && ::ioctl(fd, TIOCEXCL) != 0)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<PosixPort>(fd);
}

}  // namespace tovi::link
