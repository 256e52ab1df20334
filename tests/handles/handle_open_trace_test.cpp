// Opening readers (exclusive, as OpenComm() is), the trace of every frame, and the names of
// results against the virtual reader's own statuses.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "reader_fixture.h"
#include "tovi_sim/status.h"

namespace tovi::test {
namespace {

// These four bytes come back in the anticollision reply that the trace test expects,
// 6000040BADF00D.
constexpr sim::Uid kUid = {0x0B, 0xAD, 0xF0, 0x0D};

// Passes one port from a handle to the classic default reader and back to a handle. While one
// holds it the other is refused, and closing releases it.
TEST(HandleOpen, APortIsHeldByOneOpenerOnly) {
    auto server = serve_card(kUid);
    const std::string path = server->path();
    tovi_reader* first = nullptr;
    tovi_reader* second = nullptr;
    ASSERT_EQ(tovi_reader_open(path.c_str(), 115200, &first), TOVI_OK);
    EXPECT_EQ(tovi_reader_open(path.c_str(), 115200, &second), TOVI_E_PORT);
    // A refused open leaves the caller with a null pointer, so there is nothing to close.
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(OpenComm(path.c_str(), 115200), TOVI_OPEN_FAILED);
    EXPECT_EQ(tovi_reader_close(first), TOVI_OK);
    // The classic default reader holds it the same way.
    ASSERT_EQ(OpenComm(path.c_str(), 115200), TOVI_OPEN_OK);
    EXPECT_EQ(tovi_reader_open(path.c_str(), 115200, &second), TOVI_E_PORT);
    EXPECT_EQ(tovi_request_2(0x26), TOVI_OK);  // and still drives the card
    EXPECT_EQ(CloseComm(), TOVI_CLOSE_OK);
    ASSERT_EQ(tovi_reader_open(path.c_str(), 115200, &second), TOVI_OK);
    // A request that succeeds shows that the reopened port really drives the card, beyond merely
    // opening.
    EXPECT_EQ(tovi_reader_request(second, 0x26, nullptr), TOVI_OK);
    EXPECT_EQ(tovi_reader_close(second), TOVI_OK);
}

TEST(HandleOpen, AbsentAndUnconfigurablePortsGiveNoReader) {
    tovi_reader* reader = nullptr;
    EXPECT_EQ(tovi_reader_open("/dev/tovi-no-such-port", 115200, &reader), TOVI_E_PORT);
    EXPECT_EQ(reader, nullptr);
    // No serial port: it opens, refuses the configuration, and is closed again.
    EXPECT_EQ(tovi_reader_open("/dev/null", 115200, &reader), TOVI_E_PORT_CONFIG);
    EXPECT_EQ(reader, nullptr);
    // The second try must end as the first did, so a failed open leaves nothing behind that
    // changes the next one.
    EXPECT_EQ(tovi_reader_open("/dev/null", 115200, &reader), TOVI_E_PORT_CONFIG);
}

// One callback call, with the frame copied into a string of its own.
struct Traced {
    int direction;
    std::string frame;
    double seconds;
};

// The mutex guards the entries while the callback appends. The tests read them without it, after
// their own calls have returned.
struct TraceLog {
    std::mutex mutex;
    std::vector<Traced> entries;
};

// TOVI_CALL has to stay, as the calling convention must match the callback type the library
// declares. The context is the TraceLog pointer that was given to tovi_reader_set_trace().
void TOVI_CALL record(void* context, int direction, const char* frame, int length, double seconds) {
    auto* log = static_cast<TraceLog*>(context);
    // The callback receives a length and a terminator too, so a frame may be read either way.
    EXPECT_EQ(frame[length], '\0');
    std::lock_guard<std::mutex> hold(log->mutex);
    log->entries.push_back(
        {direction, std::string(frame, static_cast<std::size_t>(length)), seconds});
}

// Serves one card and opens a reader on it, with no trace set. Each test installs the callback
// itself, at the point from which it wants to count.
class HandleTrace : public ::testing::Test {
  protected:
    void SetUp() override {
        server = serve_card(kUid);
        ASSERT_EQ(tovi_reader_open(server->path().c_str(), 115200, &reader), TOVI_OK);
    }
    // Closing the reader here, before the members go, means no callback can reach a destroyed log.
    void TearDown() override { tovi_reader_close(reader); }

    std::unique_ptr<sim::LineServer> server;
    tovi_reader* reader = nullptr;
    TraceLog log;
};

// Three calls give five entries: request and reply for the first two, and a lone request for the
// buzzer, which reads no reply.
TEST_F(HandleTrace, ShowsEveryFrameAsOnTheWireInOrder) {
    ASSERT_EQ(tovi_reader_set_trace(reader, record, &log), TOVI_OK);
    unsigned char serial[4];
    ASSERT_EQ(tovi_reader_request(reader, 0x26, nullptr), TOVI_OK);
    ASSERT_EQ(tovi_reader_anticoll(reader, 0, serial), TOVI_OK);
    ASSERT_EQ(tovi_reader_buzzer(reader, 0x10), TOVI_OK);
    ASSERT_EQ(log.entries.size(), 5U);
    EXPECT_EQ(log.entries[0].direction, TOVI_TRACE_REQUEST);
    // The prefix 60, command 41, a length of 01, the one data byte 26 and the end byte 0x03.
    EXPECT_EQ(log.entries[0].frame, "60410126\x03");
    EXPECT_EQ(log.entries[1].direction, TOVI_TRACE_REPLY);
    EXPECT_EQ(log.entries[2].frame, "6042050000000000\x03");
    EXPECT_EQ(log.entries[3].direction, TOVI_TRACE_REPLY);
    // The prefix 60, status 00, a length of 04 and the four bytes of kUid.
    EXPECT_EQ(log.entries[3].frame, "6000040BADF00D\x03");
    EXPECT_EQ(log.entries[4].frame, "60550110\x03");
    // The requests the reader saw are the ones traced.
    const auto requests = server->requests();
    // Two are certain because their replies have been read. The buzzer's frame has no reply to
    // wait for, so the server may not have taken it yet.
    ASSERT_GE(requests.size(), 2U);
    EXPECT_EQ(requests[0], log.entries[0].frame);
    // Entry 1 is the first reply, so the second request is entry 2.
    EXPECT_EQ(requests[1], log.entries[2].frame);
    // Neighbours may carry equal times, but time must not run backwards.
    for (std::size_t i = 1; i < log.entries.size(); ++i)
        EXPECT_LE(log.entries[i - 1].seconds, log.entries[i].seconds);
}

// Three exchanges, each with its request and one entry for what followed: silence, a valid reply,
// then a wrong prefix.
TEST_F(HandleTrace, ShowsWhatCameWhenNoValidReplyDid) {
    ASSERT_EQ(tovi_reader_set_trace(reader, record, &log), TOVI_OK);
    sim::LineFaults faults;
    faults.silent = true;
    // The fault spends itself on one reply, which is why the same read succeeds the second time.
    faults.replies = 1;
    server->set_faults(faults);
    unsigned char bytes[30];
    int length = 0;
    EXPECT_EQ(tovi_reader_read_eeprom(reader, 0x31, 2, bytes, 30, &length), TOVI_E_NO_REPLY);
    EXPECT_EQ(tovi_reader_read_eeprom(reader, 0x31, 2, bytes, 30, &length), TOVI_OK);
    sim::LineFaults prefix;
    prefix.wrong_prefix = "61";
    prefix.replies = 1;
    server->set_faults(prefix);
    unsigned char serial[4];
    EXPECT_EQ(tovi_reader_anticoll(reader, 0, serial), TOVI_E_BROKEN_REPLY);
    ASSERT_EQ(log.entries.size(), 6U);
    EXPECT_EQ(log.entries[1].direction, TOVI_TRACE_BAD_REPLY);
    // Silence is still traced, as a bad reply with no characters.
    EXPECT_EQ(log.entries[1].frame, "");
    EXPECT_EQ(log.entries[3].direction, TOVI_TRACE_REPLY);
    EXPECT_EQ(log.entries[5].direction, TOVI_TRACE_BAD_REPLY);
    // The entry stops at the two prefix characters, so the rest of the reply was not taken in
    // before it was refused.
    EXPECT_EQ(log.entries[5].frame, "61");
}

TEST_F(HandleTrace, IsOffWhenOpenedAndWhenSetToNull) {
    unsigned char bytes[30];
    int length = 0;
    EXPECT_EQ(tovi_reader_read_eeprom(reader, 0x31, 2, bytes, 30, &length), TOVI_OK);
    ASSERT_EQ(tovi_reader_set_trace(reader, record, &log), TOVI_OK);
    EXPECT_EQ(tovi_reader_read_eeprom(reader, 0x31, 2, bytes, 30, &length), TOVI_OK);
    ASSERT_EQ(tovi_reader_set_trace(reader, nullptr, nullptr), TOVI_OK);
    EXPECT_EQ(tovi_reader_read_eeprom(reader, 0x31, 2, bytes, 30, &length), TOVI_OK);
    // Three reads were made, but only the middle one ran with the callback set: one request and
    // one reply.
    EXPECT_EQ(log.entries.size(), 2U);
}

TEST_F(HandleTrace, ShowsRawTransfers) {
    ASSERT_EQ(tovi_reader_set_trace(reader, record, &log), TOVI_OK);
    const unsigned char request[] = "60410126\x03";
    int length = 0;
    // The length 9 counts the eight digits and the end byte, and leaves out the terminator of the
    // array.
    ASSERT_EQ(tovi_reader_write_raw(reader, request, 9, 20, &length), TOVI_OK);
    unsigned char reply[16] = {};
    ASSERT_EQ(tovi_reader_read_raw(reader, reply, 7, 500, &length), TOVI_OK);
    ASSERT_EQ(log.entries.size(), 2U);
    EXPECT_EQ(log.entries[0].direction, TOVI_TRACE_RAW_WRITE);
    EXPECT_EQ(log.entries[0].frame, "60410126\x03");
    EXPECT_EQ(log.entries[1].direction, TOVI_TRACE_RAW_READ);
    // Compares with as many bytes as the read reported, so the check does not assume that the full
    // 7 arrived.
    EXPECT_EQ(log.entries[1].frame,
              std::string(reinterpret_cast<char*>(reply), static_cast<std::size_t>(length)));
}

// tovi_strerror knows every status the virtual reader defines, in the virtual reader's words.
TEST(ResultText, NamesTheVirtualReadersStatuses) {
    int named = 0;
    // Status 0 is success and has no place in this loop.
    for (unsigned status = 1; status <= 255; ++status) {
        const char* meaning = sim::status_text(status);
        const std::string text = tovi_strerror(static_cast<int>(status));
        if (meaning == nullptr) {
            EXPECT_EQ(text, "reader status: a meaning only the reader defines") << status;
            continue;
        }
        ++named;
        // A search, not an equality, because the library puts the status number in front of the
        // meaning, as in "reader status 0x03: authentication failed".
        EXPECT_NE(text.find(meaning), std::string::npos) << status << ": " << text;
    }
    // Without this count the loop would also pass if the virtual reader named no status at all.
    EXPECT_EQ(named, 10);
}

}  // namespace
}  // namespace tovi::test
