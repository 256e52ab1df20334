/*
 * Splits a network port name into mode, host and port text, by syntax alone: nothing is resolved
 * or connected. The prefix table picks the mode, and the rest is cut at the colon before the port.
 * Host and port are checked last, so a result is returned only when both pass.
 */
#include "link/network_name.h"

#include <cctype>
#include <cstring>

namespace tovi::link {
namespace {

struct Prefix {
    const char* text;
    NetworkMode mode;
};
constexpr Prefix kPrefixes[] = {{"tcp://", NetworkMode::raw}, {"rfc2217://", NetworkMode::rfc2217}};

// Only the name is lowered, so the prefix must be lower case already. A name that ends early
// mismatches at its NUL, before anything past it is read.
bool starts_with_nocase(const char* name, const char* prefix) {
    for (; *prefix != '\0'; ++prefix, ++name) {
        if (std::tolower(static_cast<unsigned char>(*name)) != *prefix) return false;
    }
    return true;
}

const Prefix* prefix_of(const char* name) {
    if (name == nullptr) return nullptr;
    for (const auto& prefix : kPrefixes) {
        if (starts_with_nocase(name, prefix.text)) return &prefix;
    }
    return nullptr;
}

bool valid_port(const std::string& port) {
    // At most five digits keep the number below 100000, so it cannot overflow; leading zeros pass,
    // as in "00080".
    if (port.empty() || port.size() > 5) return false;
    unsigned long number = 0;
    for (const char c : port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        number = number * 10 + static_cast<unsigned long>(c - '0');
    }
    return number >= 1 && number <= 65535;
}

bool valid_host(const std::string& host) {
    if (host.empty()) return false;
    for (const char c : host) {
        const auto u = static_cast<unsigned char>(c);
        // A colon can only come from a bracketed host, since the unbracketed path refuses it
        // earlier.
        if (!std::isalnum(u) && c != '.' && c != '-' && c != '_' && c != ':' && c != '%')
            return false;
    }
    return true;
}

}  // namespace

bool has_network_prefix(const char* name) {
    return prefix_of(name) != nullptr;
}

std::optional<NetworkName> parse_network_name(const char* name) {
    const Prefix* prefix = prefix_of(name);
    if (prefix == nullptr) return std::nullopt;
    const std::string rest(name + std::strlen(prefix->text));
    NetworkName parsed;
    parsed.mode = prefix->mode;
    std::string::size_type colon;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        // For "[::1]:4000", close is 4 and rest[5] must be the colon; the host becomes "::1" and
        // the port "4000".
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return std::nullopt;
        parsed.host = rest.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = rest.rfind(':');
        if (colon == std::string::npos) return std::nullopt;
        parsed.host = rest.substr(0, colon);
        // An unbracketed IPv6 address cannot say where its port begins.
        if (parsed.host.find(':') != std::string::npos) return std::nullopt;
    }
    parsed.port = rest.substr(colon + 1);
    if (!valid_host(parsed.host) || !valid_port(parsed.port)) return std::nullopt;
    return parsed;
}

}  // namespace tovi::link
