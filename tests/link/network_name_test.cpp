// Which port names reach a reader over TCP, and how they are taken apart.
#include "link/network_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovi::link {
namespace {

// Covers two functions that answer different questions: has_network_prefix looks only at how a
// name starts, while parse_network_name must accept all of it to give mode, host and port.
// Well-formed names pass both, malformed ones only the first and device names neither, so a
// mistyped network address is not mistaken for a device.
TEST(NetworkName, WellFormedNamesGiveModeHostAndPort) {
    struct Case {
        const char* name;
        NetworkMode mode;
        const char* host;
        const char* port;
    };
    // The scheme matches in either case, brackets are dropped from an IPv6 host while its zone
    // stays, and 1 and 65535 are the outermost ports.
    const std::vector<Case> cases = {
        {"tcp://127.0.0.1:4001", NetworkMode::raw, "127.0.0.1", "4001"},
        {"rfc2217://gate-3.example:2217", NetworkMode::rfc2217, "gate-3.example", "2217"},
        {"RFC2217://door:1", NetworkMode::rfc2217, "door", "1"},
        {"TCP://[::1]:65535", NetworkMode::raw, "::1", "65535"},
        {"tcp://[fe80::1%eth0]:7000", NetworkMode::raw, "fe80::1%eth0", "7000"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_network_name(c.name);
        ASSERT_TRUE(parsed.has_value()) << c.name;
        EXPECT_EQ(parsed->mode, c.mode) << c.name;
        EXPECT_EQ(parsed->host, c.host) << c.name;
        EXPECT_EQ(parsed->port, c.port) << c.name;
        EXPECT_TRUE(has_network_prefix(c.name)) << c.name;
    }
}

TEST(NetworkName, MalformedNetworkNamesAreRefusedButStillNetworkNames) {
    // Port 0 and 65536 lie just outside the range, and an IPv6 host without brackets is refused.
    for (const char* name :
         {"tcp://", "tcp://host", "tcp://host:", "tcp://:4001", "tcp://host:0", "tcp://host:65536",
          "tcp://host:40a1", "tcp://host:123456", "tcp://::1:4001", "tcp://[::1]4001", "tcp://[::1",
          "rfc2217://host:4001?ign_set_control", "tcp://ho st:4001", "tcp://host/x:4001"}) {
        EXPECT_FALSE(parse_network_name(name).has_value()) << name;
        EXPECT_TRUE(has_network_prefix(name)) << name;
    }
}

TEST(NetworkName, DeviceNamesAreNoNetworkNames) {
    for (const char* name :
         {"COM3", "/dev/ttyUSB0", "\\\\.\\COM12", "tcp:/host:1", "socket://h:1", "", "tcp"}) {
        EXPECT_FALSE(has_network_prefix(name)) << name;
        EXPECT_FALSE(parse_network_name(name).has_value()) << name;
    }
    EXPECT_FALSE(has_network_prefix(nullptr));
}

}  // namespace
}  // namespace tovi::link
