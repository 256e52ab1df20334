// The line server on a real pseudo-terminal, with a bare host on the slave side: a whole
// exchange, pacing, latency, every fault, resynchronisation, hang-up and reconnection.
#include "tovi_sim/line_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "resources.h"
#include "thread_priority.h"

namespace tovi::sim {
namespace {

using tovi::test::may_raise_priority;
using tovi::test::thread_nice_values;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kEtx(1, '\x03');
std::string frame(const std::string& body) {
    return "60" + body + kEtx;
}

double ms_between(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}
double ms_since(Clock::time_point start) {
    return ms_between(start, Clock::now());
}

// The host's end: the slave opened raw at a given rate.
class Host {
  public:
    explicit Host(const std::string& path, speed_t speed = B115200) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return;
        termios settings{};
        ::tcgetattr(fd_, &settings);
        ::cfmakeraw(&settings);
        settings.c_cflag |= CLOCAL | CREAD;
        ::cfsetspeed(&settings, speed);
        ::tcsetattr(fd_, TCSANOW, &settings);
    }
    ~Host() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool is_open() const { return fd_ >= 0; }

    bool try_write(const std::string& bytes) {
        return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    void write(const std::string& bytes) {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Reads until ETX, `limit` characters, or `quiet` with nothing new.
    std::string read_reply(milliseconds quiet = milliseconds(300), std::size_t limit = 4096) {
        std::string got;
        while (got.size() < limit && (got.empty() || got.back() != '\x03')) {
            pollfd fd{fd_, POLLIN, 0};
            if (::poll(&fd, 1, static_cast<int>(quiet.count())) <= 0) break;
            char c;
            const ssize_t n = ::read(fd_, &c, 1);
            if (n <= 0) {
                hung_up_ = true;
                break;
            }
            got += c;
            if (got.size() == 1) first_char_ = Clock::now();
        }
        return got;
    }
    std::string exchange(const std::string& body) {
        write(frame(body));
        return read_reply();
    }
    Clock::time_point first_char() const { return first_char_; }
    bool hung_up() const { return hung_up_; }

  private:
    int fd_ = -1;
    bool hung_up_ = false;
    Clock::time_point first_char_;
};

LineServerOptions unpaced() {
    LineServerOptions options;
    options.pacing = Pacing::unpaced;
    return options;
}

// A host's first request follows the constructor at once (the CLI's built-in reader): the
// server thread must already run at its raised priority then, not still wait for its first
// turn at its creator's, which a busy machine can hold back past the host's reply window.
TEST(LineServer, ItsThreadHasItsPriorityWhenTheConstructorReturns) {
    if (!may_raise_priority()) GTEST_SKIP() << "no privilege to raise a thread's priority";
    for (int round = 0; round < 20; ++round) {
        LineServer server(ReaderModel(), unpaced());
        const std::vector<int> nice = thread_nice_values();
        EXPECT_EQ(std::count(nice.begin(), nice.end(), -20), 1) << "round " << round;
    }
}

// A host of tovi-sim starts once the link is there (every binding test does): by then the
// server thread runs at its priority too.
TEST(LineServer, ItsLinkAppearsOnlyOnceItsThreadHasItsPriority) {
    if (!may_raise_priority()) GTEST_SKIP() << "no privilege to raise a thread's priority";
    const std::string link = tovi::test::unique_name(::testing::TempDir() + "tovi_sim_first_turn");
    for (int round = 0; round < 10; ++round) {
        std::vector<int> nice_at_link;
        std::thread watcher([&] {
            const auto give_up = Clock::now() + std::chrono::seconds(30);
            struct stat seen {};
            while (::lstat(link.c_str(), &seen) != 0 && Clock::now() < give_up) {
            }
            nice_at_link = thread_nice_values();
        });
        LineServerOptions options = unpaced();
        options.symlink = link;
        {
            LineServer server(ReaderModel(), options);
            watcher.join();
        }
        EXPECT_EQ(std::count(nice_at_link.begin(), nice_at_link.end(), -20), 1)
            << "round " << round;
    }
}

TEST(LineServer, WholeCardTransactionOverThePseudoTerminal) {
    LineServer server(ReaderModel(), unpaced());
    Host host(server.path());
    ASSERT_TRUE(host.is_open());
    EXPECT_EQ(host.exchange("410126"), frame("00020004"));
    EXPECT_EQ(host.exchange("42050000000000"), frame("00041A2B3C4D"));
    EXPECT_EQ(host.exchange("43041A2B3C4D"), frame("000108"));
    EXPECT_EQ(host.exchange("4C080001FFFFFFFFFFFF"), frame("0000"));
    EXPECT_EQ(host.exchange("4407001A2B3C4D0107"), frame("0000"));
    EXPECT_EQ(host.exchange("471105"
                            "0102030405060708090A0B0C0D0E0F10"),
              frame("0000"));
    EXPECT_EQ(host.exchange("460105"), frame("0010"
                                             "0102030405060708090A0B0C0D0E0F10"));
    ASSERT_TRUE(server.wait_for_requests(7));
    EXPECT_EQ(server.requests().front(), frame("410126"));
    EXPECT_EQ(server.card()->block(5)[0], 0x01);
}

TEST(LineServer, PacesAtAFixedRateNoFasterThanTheWire) {
    LineServerOptions options;
    options.pacing = Pacing::fixed_rate;
    options.baud = 2400;  // 4.17 ms a character
    LineServer server(ReaderModel(), options);
    Host host(server.path());
    // 11 request characters in (46 ms on the wire, of which 30 ms hold the reply back), 67
    // reply characters out (279 ms).
    const auto start = Clock::now();
    host.write(frame("5002001E"));
    const std::string reply = host.read_reply();
    const double took = ms_since(start);
    EXPECT_EQ(reply.size(), 67u);
    EXPECT_GE(took, 300.0);
    EXPECT_LE(took, 2000.0);
    // The first character waits for the request (30 ms of it) and its own wire time.
    EXPECT_GE(ms_between(start, host.first_char()), 33.0);
}

TEST(LineServer, PacesAtTheRateTheHostSet) {
    LineServer server;                // pacing from the line settings
    Host host(server.path(), B1200);  // 8.33 ms a character
    const auto start = Clock::now();
    host.write(frame("410126"));
    EXPECT_EQ(host.read_reply(), frame("00020004"));
    const double took = ms_since(start);
    // 9 request characters (of which 30 ms count) and 11 reply characters.
    EXPECT_GE(took, 115.0);
    EXPECT_LE(took, 1500.0);
}

TEST(LineServer, WaitsTheLatencyBeforeReplying) {
    LineServerOptions options = unpaced();
    options.latency = milliseconds(120);
    LineServer server(ReaderModel(), options);
    Host host(server.path());
    const auto start = Clock::now();
    host.write(frame("410126"));
    EXPECT_EQ(host.read_reply(), frame("00020004"));
    EXPECT_GE(ms_since(start), 115.0);
}

class LineFault : public ::testing::Test {
  protected:
    LineServer server{ReaderModel(), unpaced()};
    Host host{server.path()};
};

TEST_F(LineFault, SilenceAnswersNothingYetTheModelActs) {
    LineFaults faults;
    faults.silent = true;
    server.set_faults(faults);
    EXPECT_EQ(host.exchange("55011E"), "");
    ASSERT_TRUE(server.wait_for_events(1));
    EXPECT_EQ(server.events().front(), (Event{EventKind::buzzer, 0x1E}));
}

TEST_F(LineFault, LatePrefix) {
    LineFaults faults;
    faults.late_prefix = milliseconds(150);
    server.set_faults(faults);
    const auto start = Clock::now();
    host.write(frame("410126"));
    EXPECT_EQ(host.read_reply(), frame("00020004"));
    EXPECT_GE(ms_between(start, host.first_char()), 145.0);
}

TEST_F(LineFault, WrongPrefixLowerCaseStatusOverrideAndCut) {
    const std::string uid = "42050000000000";
    LineFaults faults;
    faults.wrong_prefix = "61";
    server.set_faults(faults);
    EXPECT_EQ(host.exchange("410152"),
              "61"
              "00020004" +
                  kEtx);
    EXPECT_EQ(host.exchange(uid),
              "61"
              "00041A2B3C4D" +
                  kEtx);
    faults = {};
    faults.lower_case = true;
    server.set_faults(faults);
    EXPECT_EQ(host.exchange(uid), frame("00041a2b3c4d"));
    faults = {};
    faults.status_override = 0x07;
    server.set_faults(faults);
    EXPECT_EQ(host.exchange(uid), frame("07041A2B3C4D"));
    faults = {};
    faults.cut_after = 6;
    server.set_faults(faults);
    EXPECT_EQ(host.exchange(uid), "600004");
}

TEST_F(LineFault, SlowCharacters) {
    LineFaults faults;
    faults.slow_chars = milliseconds(15);
    server.set_faults(faults);
    const auto start = Clock::now();
    EXPECT_EQ(host.exchange("410126"), frame("00020004"));
    // 11 characters, each at least 15 ms after the one before.
    EXPECT_GE(ms_since(start), 11 * 15.0 - 5.0);
}

TEST_F(LineFault, NoiseIsSeeded) {
    LineFaults faults;
    faults.noise_rate = 0.3;
    faults.noise_seed = 42;
    server.set_faults(faults);
    const std::string first = host.exchange("42050000000000");
    server.set_faults(faults);  // the same seed again
    const std::string second = host.read_reply(milliseconds(50)) + host.exchange("42050000000000");
    EXPECT_EQ(first, second);
    EXPECT_NE(first, frame("00041A2B3C4D"));
}

TEST_F(LineFault, EndlessReplyGoesOnUntilTheNextRequest) {
    LineFaults faults;
    faults.endless = true;
    faults.replies = 1;
    server.set_faults(faults);
    host.write(frame("410126"));
    const std::string flood = host.read_reply(milliseconds(300), 500);
    EXPECT_EQ(flood.size(), 500u);
    EXPECT_EQ(flood.substr(0, 10), "6000020004");
    EXPECT_EQ(flood.find('\x03'), std::string::npos);
    // The next request stops it; what was already under way is the host's to discard.
    host.write(frame("42050000000000"));
    std::string after = host.read_reply(milliseconds(300), 1 << 20);
    while (!after.empty() && after.back() != '\x03') after = host.read_reply();
    const std::string clean = frame("00041A2B3C4D");
    ASSERT_GE(after.size(), clean.size());
    EXPECT_EQ(after.substr(after.size() - clean.size()), clean);
}

TEST_F(LineFault, FaultsForAFewRepliesOnly) {
    LineFaults faults;
    faults.silent = true;
    faults.replies = 1;
    server.set_faults(faults);
    EXPECT_EQ(host.exchange("410126"), "");
    // The model took the silent request: the card is ready for the anticollision.
    EXPECT_EQ(host.exchange("42050000000000"), frame("00041A2B3C4D"));
    EXPECT_FALSE(server.faults().silent);
}

TEST_F(LineFault, ResynchronisesAfterGarbageAndAPartialFrame) {
    host.write("\x7F\x01garbage6");
    host.write("604601");  // cut short: the host gave up on it
    EXPECT_EQ(host.exchange("410126"), frame("00020004"));
    ASSERT_TRUE(server.wait_for_requests(1));
    EXPECT_EQ(server.requests(), std::vector<std::string>{frame("410126")});
}

TEST(LineServerHangUp, DeviceGoesAwayAndComesBackUnderTheSymlink) {
    const std::string link = tovi::test::unique_name(::testing::TempDir() + "tovi_sim_link");
    LineServerOptions options = unpaced();
    options.symlink = link;
    auto server = std::make_unique<LineServer>(ReaderModel(), options);
    EXPECT_EQ(server->path(), link);
    {
        Host host(link);
        ASSERT_TRUE(host.is_open());
        EXPECT_EQ(host.exchange("410126"), frame("00020004"));
        const std::string first_slave = server->slave_path();
        server->hang_up();
        EXPECT_TRUE(server->hung_up());
        // The host sees the device go away: its write fails or its read ends.
        if (host.try_write(frame("410152"))) {
            EXPECT_EQ(host.read_reply(), "");
            EXPECT_TRUE(host.hung_up());
        }
        server->reconnect();
        EXPECT_NE(server->slave_path(), first_slave);
    }
    {
        Host host(link);
        ASSERT_TRUE(host.is_open());
        // The model kept its state: the card is still ready from the first request.
        EXPECT_EQ(host.exchange("42050000000000"), frame("00041A2B3C4D"));
    }
    server.reset();
    EXPECT_NE(::access(link.c_str(), F_OK), 0);
}

TEST(LineServerHangUp, OnTheNextRequest) {
    LineServer server(ReaderModel(), unpaced());
    Host host(server.path());
    LineFaults faults;
    faults.hang_up_on_request = true;
    server.set_faults(faults);
    EXPECT_EQ(host.exchange("410126"), "");
    EXPECT_TRUE(host.hung_up());
    EXPECT_TRUE(server.hung_up());
}

TEST(LineServer, HostsComeAndGoWithoutTheServerNoticing) {
    LineServer server(ReaderModel(), unpaced());
    for (int round = 0; round < 3; ++round) {
        Host host(server.path());
        EXPECT_EQ(host.exchange("55010" + std::to_string(round)), frame("0000"));
    }
    ASSERT_TRUE(server.wait_for_events(3));
    EXPECT_EQ(server.events().back(), (Event{EventKind::buzzer, 2}));
}

TEST(LineServer, TraceSeesEveryRequestAndReply) {
    std::vector<TraceEntry> entries;
    std::mutex mutex;
    LineServerOptions options = unpaced();
    options.trace = [&](const TraceEntry& entry) {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(entry);
    };
    LineServer server(ReaderModel(), options);
    Host host(server.path());
    EXPECT_EQ(host.exchange("4E00"), frame("0000"));
    ASSERT_TRUE(server.wait_for_requests(1));
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].from_host);
    EXPECT_EQ(entries[0].frame, frame("4E00"));
    EXPECT_FALSE(entries[1].from_host);
    EXPECT_EQ(entries[1].frame, frame("0000"));
}

}  // namespace
}  // namespace tovi::sim
