// POSIX TCP backend of network ports: non-blocking sockets, poll with deadlines.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "link/bounded_lookup.h"
#include "link/socket.h"

namespace tovi::link {
namespace {

using Clock = SocketClock;

// Waits for `events` until `deadline`: the poll revents, 0 at the deadline, -1 on failure.
int wait_for(int fd, short events, Clock::time_point deadline) {
    // The time left is worked out again from the fixed deadline in each round, so a signal or an
    // early wake-up cannot stretch the total wait.
    for (;;) {
        const auto left = deadline - Clock::now();
        // A deadline already past leaves the wait at 0, so poll looks once without blocking and a
        // socket that is ready is still reported as ready.
        int wait_ms = 0;
        if (left > Clock::duration::zero()) {
            // Rounding up matters: with 0.4 ms left, rounding down would give 0 and make the loop
            // spin without sleeping until the deadline. Rounded up, poll sleeps 1 ms.
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            // poll takes an int, so one sleep is capped at an hour (3,600,000 ms). A longer wait
            // is made of several sleeps, which is why a poll result of 0 is checked against the
            // clock before it counts as the deadline.
            wait_ms = static_cast<int>(std::min<long long>(ms, 60 * 60 * 1000));
        }
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, wait_ms);
        if (ready > 0) return entry.revents;
        if (ready == 0) {
            if (Clock::now() >= deadline) return 0;
            continue;
        }
        if (errno != EINTR) return -1;
    }
}

// Owns the descriptor from construction on; -1 means that it has been closed and there is nothing
// left to release.
class PosixSocket final : public Socket {
  public:
    explicit PosixSocket(int fd) : fd_(fd) {}
    ~PosixSocket() override {
        if (fd_ >= 0) ::close(fd_);
    }

    long receive(void* buffer, std::size_t size, Clock::time_point deadline) override {
        // Reading comes before waiting, so bytes already queued are returned even when the
        // deadline is past. After a wake-up the loop goes back to recv, which alone decides
        // between data, hang-up and error. `size` must be above 0, because a zero-byte recv also
        // returns 0 and would look like a hang-up.
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, size, 0);
            if (n > 0) return static_cast<long>(n);
            if (n == 0) return -1;  // the server hung up
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
            const int revents = wait_for(fd_, POLLIN, deadline);
            if (revents == 0) return 0;
            if (revents < 0 || (revents & POLLNVAL)) return -1;
            // POLLERR or POLLHUP: the next recv reports it.
        }
    }

    bool send(const void* buffer, std::size_t size, Clock::time_point deadline,
              std::size_t& sent) override {
        // Set before anything can fail, so the count is valid on a false return too.
        sent = 0;
        const auto* bytes = static_cast<const char*>(buffer);
        // The kernel may take only part of the data. With 10 bytes to go and 6 taken, the next
        // round sends the 4 bytes from offset 6.
        while (sent < size) {
            // MSG_NOSIGNAL: a server gone away must not raise SIGPIPE in the host.
            const ssize_t n = ::send(fd_, bytes + sent, size - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
            const int revents = wait_for(fd_, POLLOUT, deadline);
            if (revents == 0) return true;  // time-out: report what went out
            // Unlike in receive(), an error or hang-up ends the call here at once: there are no
            // queued bytes left to collect first.
            if (revents < 0 || (revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
        }
        return true;
    }

    bool close() override {
        const bool closed = ::close(fd_) == 0;
        // Cleared even when close reports an error, so the destructor cannot close the same number
        // again after the system has given it to another file.
        fd_ = -1;
        return closed;
    }

  private:
    int fd_;
};

// A non-blocking connect to one address, finished within `deadline`: the socket or -1.
int connect_one(const addrinfo& address, Clock::time_point deadline) {
    // With SOCK_NONBLOCK set at creation, connect returns at once with EINPROGRESS, and the
    // deadline governs the wait. SOCK_CLOEXEC keeps the descriptor out of programs the host starts
    // with exec.
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                            address.ai_protocol);
    if (fd < 0) return -1;
    int result = ::connect(fd, address.ai_addr, address.ai_addrlen);
    if (result != 0 && errno == EINPROGRESS) {
        const int revents = wait_for(fd, POLLOUT, deadline);
        int error = 0;
        socklen_t length = sizeof error;
        // A failed connect wakes poll as well, so being writable proves nothing; SO_ERROR holds
        // the real outcome. At the deadline or on a poll failure `result` stays nonzero, and the
        // socket is closed below.
        if (revents > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
            error == 0) {
            result = 0;
        }
    }
    if (result != 0) {
        ::close(fd);
        return -1;
    }
    // Frames are small: send each at once rather than wait for an acknowledgement.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    return fd;
}

void free_addresses(addrinfo*& list) {
    if (list != nullptr) ::freeaddrinfo(list);
    list = nullptr;
}

addrinfo* resolve(const std::string& host, const std::string& port, Clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // A numeric address and port need no name server, so this first try can run directly on the
    // calling thread without a time limit.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &list) == 0) return list;
    // A name needs the resolver, which knows no time limit of its own.
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    auto found = bounded_lookup<addrinfo*>(
        [host, port, hints]() {
            addrinfo* names = nullptr;
            if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &names) != 0) names = nullptr;
            return names;
        },
        deadline, free_addresses);
    // A lookup without a result and a name that does not resolve both come out as nullptr.
    // Otherwise the caller owns the list and must free it.
    return found ? *found : nullptr;
}

}  // namespace

std::unique_ptr<Socket> connect_tcp(const std::string& host, const std::string& port,
                                    std::chrono::milliseconds limit) {
    // One deadline covers the lookup and every connect. With a limit of 3000 ms and a lookup of
    // 1000 ms, all addresses together share the remaining 2000 ms, and a silent first address can
    // use it up.
    const auto deadline = Clock::now() + limit;
    addrinfo* list = resolve(host, port, deadline);
    int fd = -1;
    for (const addrinfo* address = list; address != nullptr && fd < 0; address = address->ai_next) {
        if (Clock::now() >= deadline) break;
        fd = connect_one(*address, deadline);
    }
    // Freed only after the loop, since connect_one reads the addresses from the list; a null list
    // is accepted.
    free_addresses(list);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixSocket>(fd);
}

}  // namespace tovi::link
