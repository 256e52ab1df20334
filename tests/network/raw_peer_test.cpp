// The tcp:// port against a scripted raw server inside the test: a reply that comes after the
// host gave up on it is dropped by the next request's purge, not taken for that request's.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "free_tcp_port.h"
#include "tovi.h"

namespace {

using namespace std::chrono_literals;

// Answers the n-th request frame with the n-th (delay, reply), then with silence.
class RawPeer {
  public:
    explicit RawPeer(std::vector<std::pair<std::chrono::milliseconds, std::string>> answers)
        : answers_(std::move(answers)) {
        listener_ = tovi::test::listen_on_free_tcp_port(port_);
        if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
    }
    ~RawPeer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    std::string name() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

  private:
    void serve() {
        int client = -1;
        std::size_t next = 0;
        while (!stop_) {
            const int fd = client >= 0 ? client : listener_;
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 20) <= 0) continue;
            if (client < 0) {
                client = ::accept(listener_, nullptr, nullptr);
                const int on = 1;
                if (client >= 0) ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                continue;
            }
            char chunk[256];
            const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
            if (n <= 0) {
                ::close(client);
                client = -1;
                continue;
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (chunk[i] != 3 || next >= answers_.size()) continue;
                std::this_thread::sleep_for(answers_[next].first);
                const std::string& reply = answers_[next].second;
                ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
                ++next;
            }
        }
        if (client >= 0) ::close(client);
    }

    std::vector<std::pair<std::chrono::milliseconds, std::string>> answers_;
    int port_ = 0;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(RawPeer, AReplyTooLateIsDroppedByTheNextPurgeNotTakenForTheNextReply) {
    // The first anticollision is answered 90 ms late, past its 56 ms, with a serial number the
    // second one must never see; the second is answered at once.
    RawPeer peer({{90ms, "6000041A2B3C4D\x03"}, {0ms, "6000040A0B0C0D\x03"}});
    ASSERT_EQ(OpenComm(peer.name().c_str(), 9600), TOVI_OPEN_OK);
    char serial[9] = "";
    EXPECT_EQ(tovi_anticoll(0, serial), TOVI_ERR_REPLY);
    EXPECT_EQ(tovi_anticoll(0, serial), TOVI_OK);
    EXPECT_STREQ(serial, "0A0B0C0D") << "the late reply of the first call was taken";
    EXPECT_EQ(CloseComm(), TOVI_CLOSE_OK);
}

}  // namespace
