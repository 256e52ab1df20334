// A connected TCP stream, the one platform part of a network port: POSIX sockets in
// socket_posix.cpp, Winsock in socket_win32.cpp. Every wait ends by a deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace tovi::link {

using SocketClock = std::chrono::steady_clock;

class Socket {
  public:
    virtual ~Socket() = default;
    // Waits until bytes come or `deadline` passes (a deadline in the past only takes what is
    // there). Returns the count received, 0 at the deadline, -1 when the connection ended or
    // failed.
    virtual long receive(void* buffer, std::size_t size, SocketClock::time_point deadline) = 0;
    // Sends until all bytes are out or `deadline` passes; `sent` says how many went. False
    // when the connection ended or failed.
    virtual bool send(const void* buffer, std::size_t size, SocketClock::time_point deadline,
                      std::size_t& sent) = 0;
    virtual bool close() = 0;
};

// Resolves `host` and connects to `port` with TCP_NODELAY, all within `limit`. nullptr when
// the name does not resolve, nothing accepts, or the limit passes.
std::unique_ptr<Socket> connect_tcp(const std::string& host, const std::string& port,
                                    std::chrono::milliseconds limit);

}  // namespace tovi::link
