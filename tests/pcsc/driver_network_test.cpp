// The driver on a network port name through a real ser2net: DEVICENAME as pcscd hands it on
// (a ':' keeps pcscd from stat()ing it), the line rate of its suffix set at the far end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include "ifd_calls.h"
#include "ser2net_server.h"
#include "tovi_sim/line_server.h"

namespace {

using namespace tovi::test;

speed_t pty_speed(const std::string& slave) {
    const int fd = ::open(slave.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    termios settings{};
    const bool read = ::tcgetattr(fd, &settings) == 0;
    ::close(fd);
    return read ? ::cfgetospeed(&settings) : 0;
}

TEST(DriverOnTheNetwork, TakesAnRfc2217NameWithItsRate) {
    tovi::sim::LineServerOptions options;
    options.pacing = tovi::sim::Pacing::unpaced;
    tovi::sim::LineServer reader(tovi::sim::ReaderModel(tovi::sim::Card::fresh({1, 2, 3, 4})),
                                 options);
    Ser2net server(TOVI_SER2NET, reader.slave_path(), Ser2netMode::rfc2217);
    std::string name = server.name() + ":baud=19200";
    ASSERT_EQ(IFDHCreateChannelByName(0, name.data()), IFD_SUCCESS) << name;
    EXPECT_EQ(power_up(0), kAtr);
    EXPECT_EQ(transmit(0, "FF CA 00 00 00"), "01 02 03 04 90 00");
    EXPECT_EQ(pty_speed(reader.slave_path()), B19200);
    EXPECT_EQ(IFDHCloseChannel(0), IFD_SUCCESS);
}

}  // namespace
