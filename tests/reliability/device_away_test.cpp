// The reader going away in the middle of an exchange: the call fails with one of its codes,
// neither hangs nor spins, leaves the caller's buffer alone, CloseComm still works, and the
// port opens again under the same name once the device is back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "measure.h"
#include "scripted_peer.h"
#include "tovi.h"

namespace {

using namespace std::chrono_literals;
using tovi::test::Answer;
using tovi::test::measure;
using tovi::test::Measured;
using tovi::test::ScriptedPeer;

constexpr char kBlock[] = "00112233445566778899AABBCCDDEEFF";
constexpr char kCanary[] = "canary-canary-canary-canary-cana";  // a block's 33 bytes

// A stable device name, as a serial adapter has, that follows the pseudo-terminal of the day.
class DeviceName {
  public:
    DeviceName() {
        char dir[] = "/tmp/tovi-device-XXXXXX";
        if (::mkdtemp(dir) == nullptr) std::abort();
        dir_ = dir;
        link_ = dir_ + "/ttyREADER";
    }
    ~DeviceName() {
        ::unlink(link_.c_str());
        ::rmdir(dir_.c_str());
    }
    void point_at(const std::string& device) {
        ::unlink(link_.c_str());
        ASSERT_EQ(::symlink(device.c_str(), link_.c_str()), 0);
    }
    void remove() { ::unlink(link_.c_str()); }
    const char* c_str() const { return link_.c_str(); }

  private:
    std::string dir_;
    std::string link_;
};

struct Moment {
    const char* name;
    Answer answer;                            // what the reader has begun to send
    std::chrono::milliseconds hang_up_after;  // from the request's arrival
};

class DeviceAway : public ::testing::TestWithParam<Moment> {
  protected:
    void TearDown() override { CloseComm(); }
    DeviceName name;
};

TEST_P(DeviceAway, FailsWithoutHangingAndTheDeviceComesBack) {
    auto peer = std::make_unique<ScriptedPeer>();
    name.point_at(peer->path());
    ASSERT_EQ(OpenComm(name.c_str(), 9600), TOVI_OPEN_OK);

    peer->answer(GetParam().answer);
    char data[sizeof kCanary];
    std::memcpy(data, kCanary, sizeof kCanary);
    Measured during;
    auto call = std::async(std::launch::async,
                           [&] { return measure(during, [&] { return tovi_read(5, data); }); });
    ASSERT_TRUE(peer->wait_for_frames(1));
    std::this_thread::sleep_for(GetParam().hang_up_after);
    peer->hang_up();
    ASSERT_EQ(call.wait_for(5s), std::future_status::ready) << "the call hangs";
    const int during_result = call.get();

    EXPECT_TRUE(during_result == TOVI_ERR_SEND || during_result == TOVI_ERR_REPLY) << during_result;
    EXPECT_STREQ(data, kCanary) << "a failed read must not touch the buffer";
    EXPECT_LT(during.wall_ms, tovi::test::kLongestExchangeMs);
    EXPECT_LT(during.cpu_ms, 100.0) << "the wait spins";

    // With the device gone every call fails at once, without spinning.
    Measured after;
    const int after_result = measure(after, [&] { return tovi_read(5, data); });
    EXPECT_TRUE(after_result == TOVI_ERR_SEND || after_result == TOVI_ERR_REPLY) << after_result;
    EXPECT_LT(after.wall_ms, 500.0);
    EXPECT_LT(after.cpu_ms, 50.0);
    EXPECT_STREQ(data, kCanary);

    EXPECT_EQ(CloseComm(), TOVI_CLOSE_OK);
    peer.reset();
    name.remove();
    EXPECT_EQ(OpenComm(name.c_str(), 9600), TOVI_OPEN_FAILED) << "an absent device cannot open";

    // The device is back under its name: the port opens and works.
    peer = std::make_unique<ScriptedPeer>();
    name.point_at(peer->path());
    ASSERT_EQ(OpenComm(name.c_str(), 9600), TOVI_OPEN_OK);
    peer->answer(tovi::test::reply(0, kBlock));
    EXPECT_EQ(tovi_read(5, data), TOVI_OK);
    EXPECT_STREQ(data, kBlock);
    EXPECT_EQ(CloseComm(), TOVI_CLOSE_OK);
}

std::string reply_text() {
    return tovi::test::reply_frame(0, kBlock);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, DeviceAway,
    ::testing::Values(Moment{"WaitingForThePrefix", {}, 20ms},
                      Moment{"AfterThePrefix", {{0ms, "60"}}, 15ms},
                      Moment{"InTheReplyText", tovi::test::slowly(reply_text(), 12ms), 150ms},
                      Moment{"AfterTheLastCharacterButETX",
                             {{0ms, reply_text().substr(0, reply_text().size() - 1)}},
                             15ms}),
    [](const ::testing::TestParamInfo<Moment>& info) { return std::string(info.param.name); });

}  // namespace
