// A reader.conf DEVICENAME: the port name the library opens, with the line rate as an optional
// ":baud=RATE" suffix (9600 without one). A name that holds a ':' also keeps pcscd from
// stat()ing it, so that a port absent at the daemon's start does not stop the daemon.
#pragma once

#include <optional>
#include <string>

namespace tovi::pcsc {

constexpr int kDefaultBaud = 9600;

struct DeviceName {
    std::string port;
    int baud = kDefaultBaud;
};

// Nothing for an empty port or a suffix whose rate is no number from 1 to 4000000.
std::optional<DeviceName> parse_device_name(const std::string& text);

}  // namespace tovi::pcsc
