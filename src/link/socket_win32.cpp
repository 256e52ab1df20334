// Winsock TCP backend of network ports: non-blocking sockets, WSAPoll with deadlines.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>

#include "link/bounded_lookup.h"
#include "link/socket.h"

namespace tovi::link {
namespace {

using Clock = SocketClock;

// Winsock is started once, on the first network open, and left running: the library has no
// unload step to stop it in.
bool winsock_ready() {
    // call_once makes threads that arrive together wait for the one running WSAStartup, so none
    // reads `ready` before it is set. A failed start is remembered as well: later calls return
    // false without another try.
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        WSADATA data{};
        ready = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return ready;
}

// Returns the revents of WSAPoll, 0 once the deadline has passed, or -1 on failure. A past
// deadline still gets one look without blocking.
int wait_for(SOCKET socket, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = deadline - Clock::now();
        int wait_ms = 0;
        if (left > Clock::duration::zero()) {
            // Rounded up so that a rest below one millisecond sleeps for 1 ms instead of polling
            // in a tight loop.
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            // The cap of one hour keeps the value within int; when a capped sleep ends early, the
            // clock check below sends the loop round again.
            wait_ms = static_cast<int>(std::min<long long>(ms, 60 * 60 * 1000));
        }
        WSAPOLLFD entry{};
        entry.fd = socket;
        entry.events = events;
        const int ready = WSAPoll(&entry, 1, wait_ms);
        if (ready > 0) return entry.revents;
        if (ready == 0) {
            if (Clock::now() >= deadline) return 0;
            continue;
        }
        return -1;
    }
}

// Sole owner of the socket handle; INVALID_SOCKET marks it as closed, so close() followed by
// destruction releases it once.
class WinsockSocket final : public Socket {
  public:
    explicit WinsockSocket(SOCKET socket) : socket_(socket) {}
    ~WinsockSocket() override {
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
    }

    long receive(void* buffer, std::size_t size, Clock::time_point deadline) override {
        // recv takes an int length, so a request is capped at 1 MiB (1,048,576 bytes). A larger
        // buffer is simply filled in part, and the returned count tells the caller how far.
        const int room = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
        for (;;) {
            const int n = recv(socket_, static_cast<char*>(buffer), room, 0);
            if (n > 0) return n;
            if (n == 0) return -1;  // the server hung up
            // WSAEWOULDBLOCK only means that nothing has come yet; any other error is final.
            if (WSAGetLastError() != WSAEWOULDBLOCK) return -1;
            const int revents = wait_for(socket_, POLLRDNORM, deadline);
            if (revents == 0) return 0;
            // POLLERR and POLLHUP are let through on purpose: the next recv returns the bytes
            // still queued, or else the failure itself.
            if (revents < 0 || (revents & POLLNVAL)) return -1;
        }
    }

    bool send(const void* buffer, std::size_t size, Clock::time_point deadline,
              std::size_t& sent) override {
        sent = 0;
        const auto* bytes = static_cast<const char*>(buffer);
        while (sent < size) {
            // Sent in pieces that fit an int: 2,500,000 bytes are offered as 1,048,576, 1,048,576
            // and 402,848 if each piece is taken whole. A piece taken in part just moves the next
            // start forward by what went out.
            const int chunk = static_cast<int>(std::min<std::size_t>(size - sent, 1 << 20));
            const int n = ::send(socket_, bytes + sent, chunk, 0);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK) return false;
            const int revents = wait_for(socket_, POLLWRNORM, deadline);
            if (revents == 0) return true;  // time-out: report what went out
            if (revents < 0 || (revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
        }
        return true;
    }

    bool close() override {
        const bool closed = closesocket(socket_) == 0;
        // Reset whatever closesocket returned, so that the destructor does not close the handle a
        // second time.
        socket_ = INVALID_SOCKET;
        return closed;
    }

  private:
    SOCKET socket_;
};

// Waits for a non-blocking connect with select: WSAPoll of Windows before 10 (2004) never
// reports a connect that failed, and would wait out the whole limit on a refused port. A
// failed connect shows in the exception set, a made one in the write set.
bool connect_finished(SOCKET socket, Clock::time_point deadline) {
    for (;;) {
        const auto left = deadline - Clock::now();
        // Here a passed deadline fails without a last look, unlike in wait_for.
        if (left <= Clock::duration::zero()) return false;
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
        timeval wait{};
        // select wants seconds and microseconds apart: 2.5 s left is 2,500,000 us, giving tv_sec 2
        // and tv_usec 500,000. The time is cut down, not up, so the last round may not sleep at
        // all before the check above ends the loop.
        wait.tv_sec = static_cast<long>(us / 1000000);
        wait.tv_usec = static_cast<long>(us % 1000000);
        // select overwrites both sets with its result, so they have to be filled anew in each
        // round.
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket, &writable);
        FD_SET(socket, &failed);
        // Winsock ignores the first argument, which is why it can be 0 here.
        const int ready = select(0, nullptr, &writable, &failed, &wait);
        if (ready < 0) return false;
        if (ready == 0) continue;  // the deadline is checked above
        return FD_ISSET(socket, &writable) != 0 && FD_ISSET(socket, &failed) == 0;
    }
}

SOCKET connect_one(const addrinfo& address, Clock::time_point deadline) {
    SOCKET socket = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (socket == INVALID_SOCKET) return INVALID_SOCKET;
    u_long non_blocking = 1;
    // Must come before connect, which would otherwise block for as long as the system likes, past
    // the deadline.
    bool connected = ioctlsocket(socket, FIONBIO, &non_blocking) == 0;
    if (connected &&
        ::connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
        connected = false;
        if (WSAGetLastError() == WSAEWOULDBLOCK) {
            int error = 0;
            int length = sizeof error;
            // The order counts: SO_ERROR says something about the connect only once that has
            // finished, so it is read after the wait succeeded. `error` must then still be 0.
            connected = connect_finished(socket, deadline) &&
                        getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                                   &length) == 0 &&
                        error == 0;
        }
    }
    // Every failure after the socket was created ends here, so the handle is closed in one place
    // and cannot leak.
    if (!connected) {
        closesocket(socket);
        return INVALID_SOCKET;
    }
    // Frames are small: send each at once rather than wait for an acknowledgement.
    const BOOL on = TRUE;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    return socket;
}

// Takes the pointer by reference and nulls it, so a second call does nothing. It also serves as
// the clean-up function handed to bounded_lookup.
void free_addresses(addrinfo*& list) {
    if (list != nullptr) freeaddrinfo(list);
    list = nullptr;
}

addrinfo* resolve(const std::string& host, const std::string& port, Clock::time_point deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // The first try accepts only a numeric address, which needs no name server and so cannot hold
    // up the calling thread.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) == 0) return list;
    // A name needs the resolver, which knows no time limit of its own.
    hints.ai_flags = AI_ADDRCONFIG;
    auto found = bounded_lookup<addrinfo*>(
        [host, port, hints]() {
            addrinfo* names = nullptr;
            if (getaddrinfo(host.c_str(), port.c_str(), &hints, &names) != 0) names = nullptr;
            return names;
        },
        deadline, free_addresses);
    return found ? *found : nullptr;
}

}  // namespace

std::unique_ptr<Socket> connect_tcp(const std::string& host, const std::string& port,
                                    std::chrono::milliseconds limit) {
    // Has to come first, because getaddrinfo and socket fail until WSAStartup has run. The clock
    // starts afterwards, so the start-up does not eat into `limit`.
    if (!winsock_ready()) return nullptr;
    const auto deadline = Clock::now() + limit;
    addrinfo* list = resolve(host, port, deadline);
    SOCKET socket = INVALID_SOCKET;
    // Addresses are tried in the resolver's order and the first that connects wins. All share one
    // deadline, so a slow address leaves less time for those behind it.
    for (const addrinfo* address = list; address != nullptr && socket == INVALID_SOCKET;
         address = address->ai_next) {
        if (Clock::now() >= deadline) break;
        socket = connect_one(*address, deadline);
    }
    // The list is released on success and failure alike, once no address in it is needed any more.
    free_addresses(list);
    if (socket == INVALID_SOCKET) return nullptr;
    return std::make_unique<WinsockSocket>(socket);
}

}  // namespace tovi::link
