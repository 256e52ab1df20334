// The four port functions over a real pseudo-terminal: states, results, line settings,
// exclusive open, time-outs and the purge.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "scripted_peer.h"
#include "tovi.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tovi::test::ScriptedPeer;

double elapsed_ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The port functions take no handle, so an open port is state of the whole process and would leak
// into the next test. TearDown also runs after a failed ASSERT, and before peer is destroyed. Its
// result is ignored because a test may have closed the port already.
class Port : public ::testing::Test {
  protected:
    void TearDown() override { CloseComm(); }
    ScriptedPeer peer;
};

TEST(PortStates, CloseWithoutAnOpenPortGivesMinusOneEveryTime) {
    EXPECT_EQ(CloseComm(), TOVI_CLOSE_NOT_OPEN);
    EXPECT_EQ(CloseComm(), TOVI_CLOSE_NOT_OPEN);
}

TEST(PortStates, TransfersWithoutAnOpenPortFail) {
    char buffer[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(Read_Comm(buffer, 4, 10), TOVI_COMM_FAILED);
    EXPECT_EQ(Write_Comm(buffer, 4, 10), TOVI_COMM_FAILED);
    // A failed read leaves the caller's buffer as it was.
    EXPECT_EQ(buffer[0], 'a');
}

TEST_F(Port, OpensClosesAndReopens) {
    EXPECT_EQ(OpenComm(peer.path().c_str(), 9600), TOVI_OPEN_OK);
    EXPECT_EQ(OpenComm(peer.path().c_str(), 9600), TOVI_OPEN_OK);  // closes and opens again
    EXPECT_EQ(CloseComm(), TOVI_CLOSE_OK);
    EXPECT_EQ(CloseComm(), TOVI_CLOSE_NOT_OPEN);
    EXPECT_EQ(OpenComm(peer.path().c_str(), 19200), TOVI_OPEN_OK);
}

// The port open before is given up even though the new name fails, so a caller can't go on using
// it after a failed open.
TEST_F(Port, AMissingDeviceGivesOneAndClosesThePortOpenBefore) {
    ASSERT_EQ(OpenComm(peer.path().c_str(), 9600), TOVI_OPEN_OK);
    EXPECT_EQ(OpenComm("/dev/tovi-no-such-port", 9600), TOVI_OPEN_FAILED);
    EXPECT_EQ(CloseComm(), TOVI_CLOSE_NOT_OPEN);
    char byte = 0;
    EXPECT_EQ(Write_Comm(&byte, 1, 10), TOVI_COMM_FAILED);
}

TEST_F(Port, SomethingThatIsNoSerialPortOpensButFailsConfiguration) {
    // A regular file opens like a device but has no terminal settings, so OpenComm gets past the
    // open and fails at configuration. mkstemp writes the unique name over the X's, so this must
    // be a writable array.
    char name[] = "/tmp/tovi-not-a-port-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(OpenComm(name, 9600), TOVI_OPEN_CONFIG_FAILED);
    EXPECT_EQ(CloseComm(), TOVI_CLOSE_OK);  // the half-configured port is still held and closes
    ::unlink(name);
}

TEST_F(Port, ASecondProcessIsRefused) {
    ASSERT_EQ(OpenComm(peer.path().c_str(), 9600), TOVI_OPEN_OK);
    // The child inherits a copy of the library's state with the port open. Its OpenComm first
    // closes that copy, and must still be refused because the parent holds the port.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit ends the child without running the fixture's destructors or the test framework's exit
    // handlers. The result travels back as the exit status.
    if (child == 0) _exit(OpenComm(peer.path().c_str(), 9600));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // After our close the port is free again for someone else.
    EXPECT_EQ(CloseComm(), TOVI_CLOSE_OK);
    const pid_t second = ::fork();
    ASSERT_GE(second, 0);
    // The child reports 0 only if it both opens and closes the port; 3 means that either step
    // failed.
    if (second == 0) _exit(OpenComm(peer.path().c_str(), 9600) == 0 && CloseComm() == 1 ? 0 : 3);
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Port, AppliesRaw8N1AtTheRateKeepsHardwareFlowControlAndEndsXonXoff) {
    termios before{};
    ASSERT_EQ(::tcgetattr(peer.descriptor_for_settings(), &before), 0);
    // The line starts out as the opposite of raw 8N1, so each check below proves that OpenComm
    // changed something. CRTSCTS and HUPCL are set for the other reason: they must survive. CSIZE
    // is a field of several bits and has to be cleared before CS7 goes in.
    before.c_cflag = (before.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS | HUPCL;
    before.c_iflag |= IXON | IXOFF | IXANY | ICRNL;
    before.c_lflag |= ICANON | ECHO;
    before.c_oflag |= OPOST;
    ASSERT_EQ(::tcsetattr(peer.descriptor_for_settings(), TCSANOW, &before), 0);

    ASSERT_EQ(OpenComm(peer.path().c_str(), 38400), TOVI_OPEN_OK);
    termios after{};
    // Reading back through the peer's descriptor checks what the terminal really has, not what the
    // library asked for.
    ASSERT_EQ(::tcgetattr(peer.descriptor_for_settings(), &after), 0);
    EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(after.c_cflag & PARENB);
    EXPECT_FALSE(after.c_cflag & CSTOPB);
    EXPECT_TRUE(after.c_cflag & CRTSCTS) << "hardware flow control must stay as it was";
    EXPECT_TRUE(after.c_cflag & HUPCL) << "the modem lines must stay as they were";
    // One 0x13 from the reader or from noise would otherwise stop every later request.
    EXPECT_FALSE(after.c_iflag & (IXON | IXOFF | IXANY)) << "software flow control must be off";
    EXPECT_FALSE(after.c_iflag & ICRNL);
    // ICANON would hold bytes back until a line ends, and ISIG would let the terminal take 0x03,
    // the ETX that ends a frame, as its interrupt character instead of data.
    EXPECT_FALSE(after.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(after.c_oflag & OPOST);
    EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B38400));
}

TEST_F(Port, TakesARateWithoutAConstant) {
    ASSERT_EQ(OpenComm(peer.path().c_str(), 250000), TOVI_OPEN_OK);
    termios after{};
    ASSERT_EQ(::tcgetattr(peer.descriptor_for_settings(), &after), 0);
    // A custom rate has no B constant to compare with, so this shows only that one is in use, not
    // that it is 250000.
    EXPECT_EQ(::cfgetospeed(&after) & 0010017, static_cast<speed_t>(0010000));  // BOTHER
    // In termios a rate of 0 means hang up, so it must be refused and not passed on.
    EXPECT_EQ(OpenComm(peer.path().c_str(), 0),
              TOVI_OPEN_CONFIG_FAILED);  // a rate the line cannot run at
}

TEST_F(Port, WriteSendsTheBytesUnchanged) {
    ASSERT_EQ(OpenComm(peer.path().c_str(), 9600), TOVI_OPEN_OK);
    // The length is given because the fourth byte is a NUL, which would end the string early. The
    // literal is split before 60 because a hex escape takes in the hex digits that follow it.
    const std::string bytes(
        "\r\n\x03\x00\x7f\xff"
        "60",
        8);
    EXPECT_EQ(Write_Comm(bytes.data(), 8, 20), 8);
    ASSERT_TRUE(peer.wait_for_frames(1));
    // Give the tail after ETX a moment to arrive.
    for (int i = 0; i < 100 && peer.received().size() < 8; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(peer.received(), bytes);
    EXPECT_EQ(Write_Comm(bytes.data(), 0, 20), 0);
}

TEST_F(Port, ReadOnASilentLineEndsAtItsTotalLimit) {
    ASSERT_EQ(OpenComm(peer.path().c_str(), 9600), TOVI_OPEN_OK);
    char byte = 'x';
    const auto start = Clock::now();
    // Silence gives 0 bytes, which a caller can tell from TOVI_COMM_FAILED.
    EXPECT_EQ(Read_Comm(&byte, 1, 20), 0);
    const double ms = elapsed_ms(start);
    EXPECT_GE(ms, 27.0);   // 8 x 1 + 20
    EXPECT_LT(ms, 500.0);  // generous: shared machines
    EXPECT_EQ(byte, 'x');
}

TEST_F(Port, ReadEndsEarlyWhenTheGapAfterAByteExceedsTheInterval) {
    ASSERT_EQ(OpenComm(peer.path().c_str(), 9600), TOVI_OPEN_OK);
    // The second byte comes only after the read: the read can end by the 10 ms gap after the
    // first, or by its total limit of 8 x 2 + 2000 ms, far apart whatever the machine's load.
    peer.send_now("6");
    // The byte must be waiting before the clock starts, or the delay of its delivery would count
    // as part of the read.
    ASSERT_TRUE(peer.wait_readable(1));
    char buffer[2] = {};
    const auto start = Clock::now();
    EXPECT_EQ(Read_Comm(buffer, 2, 2000), 1);
    EXPECT_LT(elapsed_ms(start), 1000.0);  // ended by the gap, not by the total limit
    EXPECT_EQ(buffer[0], '6');
    peer.send_now("0");
    ASSERT_TRUE(peer.wait_readable(1));
    EXPECT_EQ(Read_Comm(buffer, 1, 20), 1);
    EXPECT_EQ(buffer[0], '0');
}

TEST_F(Port, ReadReturnsAtOnceWhenAllBytesAreThere) {
    ASSERT_EQ(OpenComm(peer.path().c_str(), 9600), TOVI_OPEN_OK);
    peer.send_now("abcd");
    ASSERT_TRUE(peer.wait_readable(4));
    char buffer[4] = {};
    const auto start = Clock::now();
    EXPECT_EQ(Read_Comm(buffer, 4, 1000), 4);
    // The total limit here is 8 x 4 + 1000 = 1032 ms, so a read that waited for it would fail this
    // check.
    EXPECT_LT(elapsed_ms(start), 500.0);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
}

TEST_F(Port, WriteDiscardsWhatArrivedBefore) {
    ASSERT_EQ(OpenComm(peer.path().c_str(), 9600), TOVI_OPEN_OK);
    peer.send_now("stale reply");
    // The whole 11 bytes must be in before the write, since a byte arriving after the purge would
    // rightly reach the read below.
    ASSERT_TRUE(peer.wait_readable(11));
    EXPECT_EQ(Write_Comm("\x03", 1, 20), 1);
    char buffer[16];
    // With nothing left on the line, this read runs to its limit of 8 x 16 + 20 = 148 ms.
    EXPECT_EQ(Read_Comm(buffer, sizeof buffer, 20), 0);
}

TEST_F(Port, APurgeNeverDropsAFrameThatHasAlreadyGoneOut) {
    // Commands without a reply are followed at once by the next request and its purge.
    ASSERT_EQ(OpenComm(peer.path().c_str(), 115200), TOVI_OPEN_OK);
    constexpr int kFrames = 300;
    // Writing back to back puts each purge right behind the previous frame, where a purge that
    // also dropped output could lose it.
    for (int i = 0; i < kFrames; ++i) ASSERT_EQ(Write_Comm("60550100\x03", 9, 20), 9);
    ASSERT_TRUE(peer.wait_for_frames(kFrames)) << peer.frames().size() << " frames arrived";
    // The byte count also catches a frame that lost characters but kept its ETX.
    EXPECT_EQ(peer.received().size(), 9u * kFrames);
}

// Only a write purges. A quick reply may be in before the host starts to read, and a purge here
// would lose it.
TEST_F(Port, ReadKeepsBytesThatArrivedBeforeIt) {
    ASSERT_EQ(OpenComm(peer.path().c_str(), 9600), TOVI_OPEN_OK);
    peer.send_now("kept");
    ASSERT_TRUE(peer.wait_readable(4));
    char buffer[4];
    EXPECT_EQ(Read_Comm(buffer, 4, 20), 4);
}

TEST_F(Port, ADeviceThatGoesAwayFailsTheTransfersAndCloseStillWorks) {
    ASSERT_EQ(OpenComm(peer.path().c_str(), 9600), TOVI_OPEN_OK);
    peer.hang_up();
    char buffer[4];
    const auto start = Clock::now();
    // The limit would be 8 x 4 + 1000 = 1032 ms, but a hang-up must end the read early, and as a
    // failure, not as the 0 of a silent line.
    EXPECT_EQ(Read_Comm(buffer, 4, 1000), TOVI_COMM_FAILED);
    EXPECT_LT(elapsed_ms(start), 500.0) << "a vanished device must not be waited for";
    EXPECT_EQ(Write_Comm("6", 1, 20), TOVI_COMM_FAILED);
    // The failed transfers leave the port held, so the caller still has to close it.
    EXPECT_EQ(CloseComm(), TOVI_CLOSE_OK);
}

}  // namespace
