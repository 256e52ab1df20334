// The rfc2217:// port against a scripted RFC 2217 server inside the test, which records every
// byte and answers as told: the commands on the wire, the purge before every request, no
// control-line commands, answers split into single bytes, and servers that refuse or stay
// silent.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "free_tcp_port.h"
#include "tovi.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kDo = 253, kDont = 254, kWill = 251;

// The defaults describe a server that accepts and answers at once; a test changes only the fields
// it is about. The peer copies the policy before its thread starts, so the thread reads it without
// a lock.
struct Policy {
    bool accept_com_port = true;
    bool answer_baud = true;
    bool answer_purge = true;
    bool trickle = false;  // one byte per segment, a notification between every two
    // This is what a client sees as a long round trip, since the answer to its purge comes that
    // much later.
    std::chrono::milliseconds purge_delay{0};  // before each purge's answer
    std::chrono::milliseconds reply_delay{0};  // from a request's ETX to its reply
    std::chrono::milliseconds reply_gap{0};    // between the reply's characters after "60"
};

// One thing the client sent: a COM-PORT-OPTION command, or a data frame up to its ETX.
struct Sent {
    int command = -1;  // -1 for a data frame
    // The command's parameter bytes as one number; stays 0 for a data frame.
    unsigned value = 0;
    std::string frame;
};

class TelnetPeer {
  public:
    // The thread starts in the body, when every member is already built, including the mutex and
    // the list declared after it. Without a listener no thread starts, and the destructor then
    // skips both the join and the close.
    explicit TelnetPeer(Policy policy) : policy_(policy) {
        listener_ = tovi::test::listen_on_free_tcp_port(port_);
        if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
    }
    // The order matters: the flag ends the polling loops, the join waits out a reply still being
    // sent, and only then is the listener closed, so serve() never polls a descriptor that is
    // gone.
    ~TelnetPeer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    std::string name() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
    // Hands out a copy taken under the lock, so a test can walk it while the thread may still be
    // adding entries.
    std::vector<Sent> sent() {
        std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }

  private:
    void serve() {
        while (!stop_) {
            // The 20 ms limit lets the loop look at stop_ again; a blocking accept would leave the
            // destructor's join waiting for a client that never comes.
            pollfd entry{listener_, POLLIN, 0};
            if (::poll(&entry, 1, 20) <= 0) continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            // With Nagle's algorithm off, single-byte sends are not held back and merged while an
            // acknowledgement is outstanding, which trickling depends on.
            const int on = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            session(client);
            ::close(client);
        }
    }

    // Trickled: every byte a segment of its own, and between two data bytes (never inside a
    // command) a NOTIFY-MODEMSTATE.
    void put(int client, const std::string& bytes, bool is_data = false) {
        // MSG_NOSIGNAL here and below turns a send to a client that has hung up into an error; the
        // default SIGPIPE would end the whole test process.
        if (!policy_.trickle) {
            ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            return;
        }
        // 44 is COM-PORT-OPTION, and 107 is the notification's code 7 plus the 100 a server adds
        // to its codes.
        const std::string notify{static_cast<char>(kIac), static_cast<char>(kSb), 44, 107, 0x30,
                                 static_cast<char>(kIac), static_cast<char>(kSe)};
        for (const char c : bytes) {
            ::send(client, &c, 1, MSG_NOSIGNAL);
            // The pause gives the client time to read one byte before the next is there.
            std::this_thread::sleep_for(1ms);
            if (!is_data) continue;
            for (const char n : notify) {
                ::send(client, &n, 1, MSG_NOSIGNAL);
            }
        }
    }

    // Picks the answer by how the frame begins; rfind with position 0 is a prefix test. The
    // replies are hex text closed by ETX: in the second one 04 counts the four bytes 1A2B3C4D, the
    // serial the tests expect. None contains a 255, so they can be sent without doubling.
    static std::string reply_to(const std::string& frame) {
        if (frame.rfind("6041", 0) == 0) return "6000020400\x03";      // request: ATQA
        if (frame.rfind("6042", 0) == 0) return "6000041A2B3C4D\x03";  // anticollision
        return "600000\x03";
    }

    void send_reply(int client, const std::string& reply) {
        std::this_thread::sleep_for(policy_.reply_delay);
        if (policy_.reply_gap == std::chrono::milliseconds::zero()) {
            put(client, reply, true);
            return;
        }
        // The first two characters leave together and each later one waits for the gap. The
        // anticollision reply has 15 characters, so a gap of 5 ms adds about 65 ms and one of 80
        // ms about 1040 ms.
        put(client, reply.substr(0, 2), true);
        for (std::size_t i = 2; i < reply.size(); ++i) {
            std::this_thread::sleep_for(policy_.reply_gap);
            put(client, reply.substr(i, 1), true);
        }
    }

    // Confirms a command by echoing its value under the command's code plus 100, so a purge, 12,
    // is answered as 112. The purge delay is spent even when the policy then leaves the purge
    // unanswered.
    void answer(int client, int command, const std::string& value) {
        if (!policy_.accept_com_port) return;
        if (command == 12) std::this_thread::sleep_for(policy_.purge_delay);
        if (command == 1 && !policy_.answer_baud) return;
        if (command == 12 && !policy_.answer_purge) return;
        std::string out{static_cast<char>(kIac), static_cast<char>(kSb), 44,
                        static_cast<char>(command + 100)};
        std::string shown = value;
        // A rate of 0 asks for the present rate, so the answer carries one: 00 00 25 80 is 0x2580,
        // or 9600. The explicit length keeps the leading zero bytes, which would otherwise end the
        // literal at once.
        if (command == 1 && value == std::string(4, '\0')) shown = std::string("\0\0\x25\x80", 4);
        // Inside a subnegotiation a value byte of 255 must be doubled, or the client would take it
        // for the start of the closing IAC SE.
        for (const char c : shown) {
            out += c;
            if (static_cast<unsigned char>(c) == kIac) out += c;
        }
        out += static_cast<char>(kIac);
        out += static_cast<char>(kSe);
        put(client, out);
    }

    // Offers binary mode both ways and accepts or refuses option 44 before reading anything.
    // Returns when the client hangs up or the peer is stopped; serve() closes the socket.
    void session(int client) {
        put(client,
            std::string{static_cast<char>(kIac), static_cast<char>(kWill), 0,
                        static_cast<char>(kIac), static_cast<char>(kDo), 0, static_cast<char>(kIac),
                        static_cast<char>(policy_.accept_com_port ? kDo : kDont), 44});
        // State and both buffers live outside the receive loop, so a frame or command cut between
        // two recv calls continues where it broke off.
        enum { data, iac, verb, sb, sb_iac } state = data;
        std::string frame, sub;
        while (!stop_) {
            pollfd entry{client, POLLIN, 0};
            if (::poll(&entry, 1, 20) <= 0) continue;
            unsigned char chunk[512];
            const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            for (ssize_t i = 0; i < n; ++i) {
                const unsigned char b = chunk[i];
                switch (state) {
                    case data:
                        if (b == kIac) {
                            state = iac;
                            break;
                        }
                        frame += static_cast<char>(b);
                        // ETX ends a frame. It is recorded before the reply leaves, so a test that
                        // has its reply is sure to find the frame in sent().
                        if (b == 3) {
                            record({-1, 0, frame});
                            send_reply(client, reply_to(frame));
                            frame.clear();
                        }
                        break;
                    case iac:
                        // 251 to 254 are WILL, WONT, DO and DONT, each followed by an option byte
                        // that the verb state swallows. Any other command is complete here and
                        // returns to data.
                        state = b == kSb ? sb : (b >= kWill && b <= kDont) ? verb : data;
                        // A doubled IAC is one data byte of 255.
                        if (b == kIac) {
                            frame += static_cast<char>(b);
                            state = data;
                        }
                        sub.clear();
                        break;
                    case verb:
                        state = data;
                        break;
                    case sb:
                        if (b == kIac) {
                            state = sb_iac;
                        } else {
                            sub += static_cast<char>(b);
                        }
                        break;
                    case sb_iac:
                        // A doubled IAC belongs to the value and the subnegotiation goes on; any
                        // other byte is taken as its end.
                        if (b == kIac) {
                            sub += static_cast<char>(b);
                            state = sb;
                            break;
                        }
                        state = data;
                        // The first byte is the option, the second the command and the rest its
                        // value, which may be empty and then counts as 0.
                        if (sub.size() >= 2 && static_cast<unsigned char>(sub[0]) == 44) {
                            unsigned value = 0;
                            // Most significant byte first: 00 00 25 80 gives 9600.
                            for (std::size_t k = 2; k < sub.size(); ++k)
                                value = (value << 8) | static_cast<unsigned char>(sub[k]);
                            const int command = static_cast<unsigned char>(sub[1]);
                            record({command, value, ""});
                            answer(client, command, sub.substr(2));
                        }
                        break;
                }
            }
        }
    }

    // The lock covers only the append, never the answer and its delays, so sent() is not held up
    // by a slow policy.
    void record(Sent sent) {
        std::lock_guard<std::mutex> lock(mutex_);
        sent_.push_back(std::move(sent));
    }

    Policy policy_;
    int port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Sent> sent_;
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class Rfc2217Peer : public ::testing::Test {
  protected:
    // Closes what a failed ASSERT or a test without its own CloseComm left open. The result is not
    // checked, because the port may be closed already; a peer local to the test body is gone by
    // now.
    void TearDown() override { CloseComm(); }
};

TEST_F(Rfc2217Peer, SetsTheLineAndPurgesTheFarEndBeforeEveryRequestWithoutTouchingControlLines) {
    TelnetPeer peer{Policy{}};
    ASSERT_EQ(OpenComm(peer.name().c_str(), 9600), TOVI_OPEN_OK);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tovi_request_2(0x26), TOVI_OK);
    ASSERT_EQ(CloseComm(), TOVI_CLOSE_OK);

    const auto sent = peer.sent();
    // The loop below indexes the first five entries without further checks.
    ASSERT_GE(sent.size(), 5u);
    // The rate asked first, then the four line settings.
    const std::vector<std::pair<int, unsigned>> opening = {
        {1, 0}, {1, 9600}, {2, 8}, {3, 1}, {4, 1}};
    for (std::size_t i = 0; i < opening.size(); ++i) {
        EXPECT_EQ(sent[i].command, opening[i].first) << i;
        EXPECT_EQ(sent[i].value, opening[i].second) << i;
    }
    int frames = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_NE(sent[i].command, 5) << "SET-CONTROL: some servers never answer it";
        if (sent[i].command != -1) continue;
        ++frames;
        EXPECT_EQ(sent[i].frame, "60410126\x03" + std::string()) << "no extra bytes";
        // A frame in first place would have no entry before it to look at.
        ASSERT_GT(i, 0u);
        EXPECT_EQ(sent[i - 1].command, 12) << "frame " << frames << " not purged first";
        EXPECT_EQ(sent[i - 1].value, 1u) << "the purge of what the device sent";
    }
    EXPECT_EQ(frames, 3);
}

TEST_F(Rfc2217Peer, RepliesInSingleBytesWithNotificationsBetweenThemDecodeWhole) {
    Policy policy;
    policy.trickle = true;
    TelnetPeer peer{policy};
    ASSERT_EQ(OpenComm(peer.name().c_str(), 9600), TOVI_OPEN_OK);
    char serial[9] = "";
    EXPECT_EQ(tovi_request_2(0x26), TOVI_OK);
    EXPECT_EQ(tovi_anticoll(0, serial), TOVI_OK);
    EXPECT_STREQ(serial, "1A2B3C4D");
}

TEST_F(Rfc2217Peer, AServerRefusingComPortOptionDoesNotOpen) {
    Policy policy;
    policy.accept_com_port = false;
    TelnetPeer peer{policy};
    const auto started = Clock::now();
    EXPECT_EQ(OpenComm(peer.name().c_str(), 9600), TOVI_OPEN_FAILED);
    EXPECT_LT(ms_since(started), 900.0) << "a refusal needs no waiting for answers";
    // A failed open leaves nothing behind that could be closed.
    EXPECT_EQ(CloseComm(), TOVI_CLOSE_NOT_OPEN);
}

TEST_F(Rfc2217Peer, AServerThatNeverAnswersTheRateDoesNotOpenAndDoesNotHang) {
    Policy policy;
    policy.answer_baud = false;
    TelnetPeer peer{policy};
    const auto started = Clock::now();
    EXPECT_EQ(OpenComm(peer.name().c_str(), 9600), TOVI_OPEN_FAILED);
    const double took = ms_since(started);
    // The lower bound shows that the wait took place, the upper one that it ends, with room for a
    // slow machine.
    EXPECT_GE(took, 900.0) << "the answer is waited for its second";
    EXPECT_LT(took, 3000.0);
}

TEST_F(Rfc2217Peer, AnUnansweredPurgeCostsItsBoundAndTheRequestStillGoes) {
    Policy policy;
    policy.answer_purge = false;
    TelnetPeer peer{policy};
    ASSERT_EQ(OpenComm(peer.name().c_str(), 9600), TOVI_OPEN_OK);
    const auto started = Clock::now();
    EXPECT_EQ(tovi_request_2(0x26), TOVI_OK);
    const double took = ms_since(started);
    // A request that skipped the wait for the purge's answer would be back far sooner.
    EXPECT_GE(took, 900.0);
    EXPECT_LT(took, 3000.0);
}

// The wait for a reply's start grows by the round trip the last purge measured; the limits
// of the characters after it do not.
TEST_F(Rfc2217Peer, TheReplysStartMayComeARoundTripLaterItsCharactersMayNot) {
    struct Case {
        const char* what;
        int purge_ms, reply_ms, gap_ms;
        int result;
    };
    // The pairs separate the two limits: 300 ms late passes after a 400 ms purge, while 150 ms
    // fails after an immediate one, so the allowance follows the measured trip. Gaps of 80 ms fail
    // although the trip was 400 ms, so the limit between characters does not.
    const Case cases[] = {
        {"a reply 300 ms late on a 400 ms round trip", 400, 300, 0, TOVI_OK},
        {"a reply 700 ms late on a 400 ms round trip", 400, 700, 0, TOVI_ERR_REPLY},
        {"a reply 150 ms late on a fast line", 0, 150, 0, TOVI_ERR_REPLY},
        {"characters 5 ms apart on a 400 ms round trip", 400, 0, 5, TOVI_OK},
        {"characters 80 ms apart on a 400 ms round trip", 400, 0, 80, TOVI_ERR_REPLY},
    };
    for (const auto& c : cases) {
        Policy policy;
        policy.purge_delay = std::chrono::milliseconds(c.purge_ms);
        policy.reply_delay = std::chrono::milliseconds(c.reply_ms);
        policy.reply_gap = std::chrono::milliseconds(c.gap_ms);
        TelnetPeer peer{policy};
        ASSERT_EQ(OpenComm(peer.name().c_str(), 9600), TOVI_OPEN_OK) << c.what;
        char serial[9] = "";
        EXPECT_EQ(tovi_anticoll(0, serial), c.result) << c.what;
        if (c.result == TOVI_OK) {
            EXPECT_STREQ(serial, "1A2B3C4D") << c.what;
        }
        // Closed within the loop, while this case's peer still exists and before the next case
        // opens a port of its own.
        EXPECT_EQ(CloseComm(), TOVI_CLOSE_OK);
    }
}

}  // namespace
