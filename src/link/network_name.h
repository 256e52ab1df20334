// Port names that reach a reader over TCP: "tcp://HOST:PORT" (raw bytes) and
// "rfc2217://HOST:PORT" (telnet with COM-PORT-OPTION). HOST may be a name, an IPv4 address or
// a bracketed IPv6 address ("[::1]").
#pragma once

#include <optional>
#include <string>

namespace tovi::link {

enum class NetworkMode { raw, rfc2217 };

struct NetworkName {
    NetworkMode mode = NetworkMode::raw;
    std::string host;
    std::string port;  // decimal, 1 to 65535
};

// True when `name` starts with one of the network prefixes (case-insensitive); such a name
// never goes to the serial backend, even when it is malformed.
bool has_network_prefix(const char* name);
// The parts of a well-formed network name; nothing for anything else.
std::optional<NetworkName> parse_network_name(const char* name);

}  // namespace tovi::link
