// The library on tcp:// and rfc2217:// ports, through a real ser2net to the virtual reader on
// a pseudo-terminal: the card road, line settings at the far end, the purge before every
// request, the server going away in the middle of a reply, and ser2net's default settings.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "free_tcp_port.h"
#include "ser2net_server.h"
#include "tovi.h"
#include "tovi_sim/line_server.h"

namespace {

using namespace std::chrono_literals;
using tovi::test::Ser2net;
using tovi::test::Ser2netMode;
using tovi::test::Ser2netTuning;
namespace sim = tovi::sim;

constexpr char kBlock[] = "00112233445566778899AABBCCDDEEFF";
constexpr char kCanary[] = "canary-canary-canary-canary-cana";

std::string hex_of(const sim::Block& block) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const auto byte : block) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

sim::LineServerOptions unpaced() {
    sim::LineServerOptions options;
    options.pacing = sim::Pacing::unpaced;
    return options;
}

// The rate the pseudo-terminal runs at, as the server set it.
speed_t pty_speed(const std::string& slave) {
    const int fd = ::open(slave.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    termios settings{};
    const bool read = ::tcgetattr(fd, &settings) == 0;
    ::close(fd);
    return read ? ::cfgetospeed(&settings) : 0;
}

// Request, anticollision, select, key and authentication of `sector` with the transport key.
int open_sector(int sector) {
    char serial[9] = "";
    int result = tovi_load_key(0, sector, "FFFFFFFFFFFF");
    if (result == TOVI_OK) result = tovi_request_2(0x26);
    if (result == TOVI_OK) result = tovi_anticoll(0, serial);
    if (result == TOVI_OK) result = tovi_select(serial);
    if (result == TOVI_OK) result = tovi_authentication(0, serial, sector);
    return result;
}

std::string mode_name(const ::testing::TestParamInfo<Ser2netMode>& info) {
    return info.param == Ser2netMode::raw ? "Raw" : "Rfc2217";
}

class OverSer2net : public ::testing::TestWithParam<Ser2netMode> {
  protected:
    void TearDown() override { CloseComm(); }

    sim::LineServer reader{sim::ReaderModel(), unpaced()};
    Ser2net server{TOVI_SER2NET, reader.slave_path(), GetParam()};
};

TEST_P(OverSer2net, TheCardRoadWritesAndReadsABlock) {
    ASSERT_EQ(OpenComm(server.name().c_str(), 115200), TOVI_OPEN_OK);
    ASSERT_EQ(open_sector(1), TOVI_OK);
    ASSERT_EQ(tovi_write(5, kBlock), TOVI_OK);
    char data[33];
    std::memcpy(data, kCanary, sizeof data);
    ASSERT_EQ(tovi_read(5, data), TOVI_OK);
    EXPECT_STREQ(data, kBlock);
    EXPECT_EQ(hex_of(reader.card()->block(5)), kBlock);
    EXPECT_EQ(CloseComm(), TOVI_CLOSE_OK);
}

TEST_P(OverSer2net, EveryBlockOfTheCardReadsAsTheReaderHasIt) {
    sim::Card card;
    for (int block = 1; block < sim::kBlockCount; ++block) {
        if (sim::is_trailer(block)) continue;
        sim::Block content{};
        for (int i = 0; i < sim::kBlockSize; ++i)
            content[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(block * 16 + i);
        // 0xFF in the data is IAC on a telnet line: it must cross doubled and come out single.
        content[0] = 0xFF;
        card.set_block(block, content);
    }
    reader.insert_card(card);
    ASSERT_EQ(OpenComm(server.name().c_str(), 115200), TOVI_OPEN_OK);
    for (int sector = 0; sector < sim::kSectorCount; ++sector) {
        ASSERT_EQ(open_sector(sector), TOVI_OK) << "sector " << sector;
        // Block 0 and the trailers read as the card shows them, keys hidden: data blocks only.
        for (int block = sector * 4; block < sector * 4 + 3; ++block) {
            if (block == 0) continue;
            char data[33] = "";
            ASSERT_EQ(tovi_read(block, data), TOVI_OK) << "block " << block;
            EXPECT_EQ(std::string(data), hex_of(card.block(block))) << "block " << block;
        }
    }
}

TEST_P(OverSer2net, AReplyLeftUnreadNeverBecomesTheNextRequestsReply) {
    ASSERT_EQ(OpenComm(server.name().c_str(), 115200), TOVI_OPEN_OK);
    ASSERT_EQ(open_sector(1), TOVI_OK);
    ASSERT_EQ(tovi_write(4, kBlock), TOVI_OK);
    for (int round = 0; round < 5; ++round) {
        // The read of block 4, sent by hand and its reply left where it lands.
        const char request[] = "6046010403";
        std::string frame(request, sizeof request - 3);
        frame += '\x03';
        reader.clear_requests();
        ASSERT_EQ(Write_Comm(frame.data(), static_cast<int>(frame.size()), 100),
                  static_cast<int>(frame.size()));
        ASSERT_TRUE(reader.wait_for_requests(1));
        // Raw, nothing purges what is still on its way: give the reply ample time to cross
        // (ser2net may be slow to be scheduled on a loaded machine).
        std::this_thread::sleep_for(200ms);
        char data[33] = "";
        ASSERT_EQ(tovi_read(5, data), TOVI_OK) << "round " << round;
        EXPECT_EQ(std::string(data), hex_of(reader.card()->block(5))) << "round " << round;
    }
}

TEST_P(OverSer2net, TheServerStoppedInAReplyFailsTheCallAndAFreshOpenWorksOnceItIsBack) {
    ASSERT_EQ(OpenComm(server.name().c_str(), 115200), TOVI_OPEN_OK);
    ASSERT_EQ(open_sector(1), TOVI_OK);
    ASSERT_EQ(tovi_write(5, kBlock), TOVI_OK);

    // A reply that takes some 300 ms (8 ms a character, inside the 10 ms gap).
    sim::LineFaults slow;
    slow.slow_chars = 8ms;
    reader.set_faults(slow);
    reader.clear_requests();
    char data[33];
    std::memcpy(data, kCanary, sizeof data);
    auto call = std::async(std::launch::async, [&] { return tovi_read(5, data); });
    std::this_thread::sleep_for(100ms);  // into the reply, well before its end
    server.stop();
    ASSERT_EQ(call.wait_for(10s), std::future_status::ready) << "the call hangs";
    const int during = call.get();
    EXPECT_TRUE(during == TOVI_ERR_SEND || during == TOVI_ERR_REPLY) << during;
    EXPECT_STREQ(data, kCanary) << "a failed call leaves the buffer alone";
    reader.clear_faults();

    // Gone: every call fails at once, and the name does not open.
    const auto started = std::chrono::steady_clock::now();
    const int after = tovi_read(5, data);
    EXPECT_TRUE(after == TOVI_ERR_SEND || after == TOVI_ERR_REPLY) << after;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_EQ(CloseComm(), TOVI_CLOSE_OK);
    EXPECT_EQ(OpenComm(server.name().c_str(), 115200), TOVI_OPEN_FAILED);

    // The reader is still sending the rest of the cut reply into its line; once it is done,
    // the server comes back.
    ASSERT_TRUE(reader.wait_for_requests(1, 5s));
    server.start();
    ASSERT_EQ(OpenComm(server.name().c_str(), 115200), TOVI_OPEN_OK);
    ASSERT_EQ(open_sector(1), TOVI_OK);
    ASSERT_EQ(tovi_read(5, data), TOVI_OK);
    EXPECT_STREQ(data, kBlock);
}

TEST_P(OverSer2net, AReaderInUseByAnotherClientIsRefusedAsABusyPortIs) {
    // Another program holds the session: ser2net tells a second client so and hangs up.
    int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    ASSERT_EQ(::connect(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::this_thread::sleep_for(100ms);  // ser2net has opened the device for it
    EXPECT_EQ(OpenComm(server.name().c_str(), 115200), TOVI_OPEN_FAILED);
    ::close(other);
    // Once it has gone the reader is free again.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(OpenComm(server.name().c_str(), 115200), TOVI_OPEN_OK);
}

INSTANTIATE_TEST_SUITE_P(Modes, OverSer2net,
                         ::testing::Values(Ser2netMode::raw, Ser2netMode::rfc2217), mode_name);

TEST(Rfc2217OverSer2net, TheBaudRateReachesThePseudoTerminal) {
    sim::LineServer reader{sim::ReaderModel(), unpaced()};
    Ser2net server{TOVI_SER2NET, reader.slave_path(), Ser2netMode::rfc2217};
    ASSERT_EQ(OpenComm(server.name().c_str(), 19200), TOVI_OPEN_OK);
    EXPECT_EQ(pty_speed(reader.slave_path()), B19200);
    ASSERT_EQ(OpenComm(server.name().c_str(), 115200), TOVI_OPEN_OK);
    EXPECT_EQ(pty_speed(reader.slave_path()), B115200);
    char serial[9] = "";
    EXPECT_EQ(tovi_request_2(0x26), TOVI_OK);
    EXPECT_EQ(tovi_anticoll(0, serial), TOVI_OK);
    EXPECT_STREQ(serial, "1A2B3C4D");
    // A rate the line cannot take is refused as a serial port refuses it.
    EXPECT_EQ(OpenComm(server.name().c_str(), 0), TOVI_OPEN_CONFIG_FAILED);
    EXPECT_EQ(CloseComm(), TOVI_CLOSE_OK);
}

TEST(RawOverSer2net, TheServersRateAppliesWhateverTheHostAsks) {
    sim::LineServer reader{sim::ReaderModel(), unpaced()};
    Ser2net server{TOVI_SER2NET, reader.slave_path(), Ser2netMode::raw, Ser2netTuning::prompt,
                   38400};
    ASSERT_EQ(OpenComm(server.name().c_str(), 9600), TOVI_OPEN_OK);
    char serial[9] = "";
    EXPECT_EQ(tovi_request_2(0x26), TOVI_OK);
    EXPECT_EQ(tovi_anticoll(0, serial), TOVI_OK);
    EXPECT_EQ(pty_speed(reader.slave_path()), B38400);
    EXPECT_EQ(CloseComm(), TOVI_CLOSE_OK);
}

TEST(NetworkNames, AServerThatIsNotThereOrANameThatIsNoAddressDoesNotOpen) {
    const std::string name = "tcp://127.0.0.1:" + std::to_string(tovi::test::free_tcp_port());
    for (const std::string& port :
         {name, std::string("tcp://127.0.0.1:0"),
          std::string("rfc2217://no-such-host.invalid:4001"), std::string("tcp://127.0.0.1")}) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(OpenComm(port.c_str(), 9600), TOVI_OPEN_FAILED) << port;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << port;
        EXPECT_EQ(CloseComm(), TOVI_CLOSE_NOT_OPEN) << port;
    }
}

TEST(NetworkNames, ADeviceTheServerCannotOpenRefusesTheSession) {
    for (const auto mode : {Ser2netMode::raw, Ser2netMode::rfc2217}) {
        Ser2net server{TOVI_SER2NET, "/nonexistent/ttyREADER", mode};
        EXPECT_EQ(OpenComm(server.name().c_str(), 9600), TOVI_OPEN_FAILED) << server.name();
    }
}

// ser2net's defaults (chardelay, Nagle) hold reply characters back past the reader's reply
// rules: calls fail with a clear 18, and no call ever passes with data that is not the card's.
TEST(Ser2netDefaults, FailClearlyAndNeverGiveWrongData) {
    for (const auto mode : {Ser2netMode::raw, Ser2netMode::rfc2217}) {
        sim::LineServer reader;  // paced at the rate on the line: this one is about timing
        Ser2net server{TOVI_SER2NET, reader.slave_path(), mode, Ser2netTuning::defaults};
        ASSERT_EQ(OpenComm(server.name().c_str(), 9600), TOVI_OPEN_OK);
        const std::string block5 = hex_of(reader.card()->block(5));
        int passed = 0;
        int failed = 0;
        for (int round = 0; round < 12; ++round) {
            char data[33];
            std::memcpy(data, kCanary, sizeof data);
            const int result = open_sector(1) == TOVI_OK ? tovi_read(5, data) : TOVI_ERR_REPLY;
            if (result == TOVI_OK) {
                EXPECT_EQ(std::string(data), block5) << "round " << round;
                ++passed;
            } else {
                EXPECT_TRUE(result == TOVI_ERR_REPLY || result == TOVI_ERR_SEND) << result;
                ++failed;
            }
        }
        std::printf("ser2net defaults, %s: %d passed, %d failed with 17/18\n",
                    server.name().c_str(), passed, failed);
        EXPECT_EQ(CloseComm(), TOVI_CLOSE_OK);
    }
}

// Reader handles on network names: several readers behind one ser2net, each on a thread of
// its own, and a second handle on a reader already held refused as a busy port is.
TEST(HandlesOverSer2net, ReadersBehindOneServerWorkSideBySideAndEachIsHeldOnce) {
    constexpr int kReaders = 4;
    std::vector<std::unique_ptr<sim::LineServer>> lines;
    std::vector<std::string> devices;
    for (int i = 0; i < kReaders; ++i) {
        sim::Card card;
        sim::Block content{};
        content.fill(static_cast<std::uint8_t>(0x10 * (i + 1)));
        card.set_block(4, content);
        lines.push_back(std::make_unique<sim::LineServer>(sim::ReaderModel(card), unpaced()));
        devices.push_back(lines.back()->slave_path());
    }
    for (const auto mode : {Ser2netMode::raw, Ser2netMode::rfc2217}) {
        Ser2net server{TOVI_SER2NET, devices, mode};
        // Each reader's first failure, as "step: result"; a reader stops at it, so that a
        // line gone bad fails the test at once instead of costing every later call its bounds.
        std::vector<std::string> failures(kReaders);
        std::vector<std::thread> threads;
        for (int i = 0; i < kReaders; ++i) {
            threads.emplace_back([&, i] {
                const auto index = static_cast<std::size_t>(i);
                auto failed = [&](const char* step, int result) {
                    failures[index] = std::string(step) + ": " + std::to_string(result);
                    return false;
                };
                auto ok = [&](const char* step, int result) {
                    return result == TOVI_OK || failed(step, result);
                };
                tovi_reader* reader = nullptr;
                if (!ok("open", tovi_reader_open(server.name(index).c_str(), 115200, &reader)))
                    return;
                const unsigned char key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
                unsigned char serial[4];
                unsigned char block[16];
                const bool open =
                    ok("request", tovi_reader_request(reader, 0x26, nullptr)) &&
                    ok("anticoll", tovi_reader_anticoll(reader, 0, serial)) &&
                    ok("select", tovi_reader_select(reader, serial, nullptr)) &&
                    ok("load key", tovi_reader_load_key(reader, 0, 1, key)) &&
                    ok("authenticate", tovi_reader_authenticate(reader, 0, serial, 1));
                for (int round = 0; open && round < 50; ++round) {
                    if (!ok("read", tovi_reader_read_block(reader, 4, block))) break;
                    if (!std::all_of(std::begin(block), std::end(block),
                                     [&](unsigned char b) { return b == 0x10 * (i + 1); })) {
                        failed("read content, round", round);
                        break;
                    }
                }
                tovi_reader_close(reader);
            });
        }
        for (auto& thread : threads) thread.join();
        for (int i = 0; i < kReaders; ++i) {
            EXPECT_EQ(failures[static_cast<std::size_t>(i)], "") << server.name(i);
        }

        tovi_reader* first = nullptr;
        ASSERT_EQ(tovi_reader_open(server.name(0).c_str(), 115200, &first), TOVI_OK);
        tovi_reader* second = nullptr;
        EXPECT_EQ(tovi_reader_open(server.name(0).c_str(), 115200, &second), TOVI_E_PORT);
        EXPECT_EQ(second, nullptr);
        EXPECT_EQ(tovi_reader_close(first), TOVI_OK);
    }
}

}  // namespace
