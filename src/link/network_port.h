// A Port over TCP, the same on every system (the socket under it is the platform part).
//
// Raw (tcp://): the server's line settings apply, so setting them succeeds without effect;
// the purge drops what the socket holds. rfc2217://: the line settings and the purge go to the
// far end as COM-PORT-OPTION commands, each waited for within a bound.
//
// Time-outs keep their meaning, with one change: the total limit of the first read after a
// write (the wait for a reply's first bytes) grows by the connection's last measured round
// trip, at most kMaxRoundTripAllowance, because the reply starts that much later than on a
// local line. The reads after it, and the gap between characters, keep their limits: a server
// that forwards characters as they come keeps the gaps the device made.
#pragma once

#include <chrono>
#include <memory>

#include "link/network_name.h"
#include "link/port.h"

namespace tovi::link {

class Socket;

inline constexpr std::chrono::milliseconds kConnectLimit{3000};  // name resolution and connect
inline constexpr std::chrono::milliseconds kAnswerLimit{1000};   // each COM-PORT-OPTION answer
inline constexpr std::chrono::milliseconds kMaxRoundTripAllowance{500};

// Connects and, for rfc2217, negotiates and asks the server's baud rate; nullptr when the
// server cannot be reached, refuses the session (device busy or absent) or does not answer
// within the bounds above.
std::unique_ptr<Port> open_network_port(const NetworkName& name);

// The same over a socket already connected, for tests; `round_trip` seeds the allowance.
std::unique_ptr<Port> open_network_port(std::unique_ptr<Socket> socket, NetworkMode mode,
                                        std::chrono::microseconds round_trip);

}  // namespace tovi::link
