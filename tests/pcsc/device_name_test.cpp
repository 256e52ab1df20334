// reader.conf DEVICENAME: the port, and the line rate from its suffix.
#include "device_name.h"

#include <gtest/gtest.h>

namespace tovi::pcsc {
namespace {

// Checks how a device name splits into a port and a line rate, through the parser alone and
// without opening anything. Without a suffix the rate is 9600, and only a :baud= suffix is cut
// off, so the colon before a network port number stays in the port. The second test lists texts
// that must give no result.
TEST(DeviceName, TakesThePortAndTheRateSuffix) {
    struct Case {
        const char* text;
        const char* port;
        int baud;
    };
    const Case cases[] = {
        {"/dev/ttyUSB0", "/dev/ttyUSB0", 9600},
        {"/dev/ttyUSB0:baud=115200", "/dev/ttyUSB0", 115200},
        {"/dev/ttyS0:baud=9600", "/dev/ttyS0", 9600},
        {"tcp://host:4000", "tcp://host:4000", 9600},
        {"rfc2217://host:4000:baud=19200", "rfc2217://host:4000", 19200},
    };
    for (const auto& c : cases) {
        const auto name = parse_device_name(c.text);
        ASSERT_TRUE(name) << c.text;
        EXPECT_EQ(name->port, c.port) << c.text;
        EXPECT_EQ(name->baud, c.baud) << c.text;
    }
}

TEST(DeviceName, RefusesAnEmptyPortAndABadRate) {
    // 99999999999 does not even fit a 32-bit int.
    for (const char* text : {"", ":baud=9600", "/dev/ttyUSB0:baud=", "/dev/ttyUSB0:baud=0",
                             "/dev/ttyUSB0:baud=96k", "/dev/ttyUSB0:baud=4000001",
                             "/dev/ttyUSB0:baud=-9600", "/dev/ttyUSB0:baud=99999999999"}) {
        EXPECT_FALSE(parse_device_name(text)) << text;
    }
}

}  // namespace
}  // namespace tovi::pcsc
