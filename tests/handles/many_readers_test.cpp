// Many readers in one process, each on its own virtual reader with its own card and driven
// from its own thread: every write lands on its own card and no trace holds another reader's
// frames. Several threads on one reader get whole calls, with results as if made in turn.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "reader_fixture.h"

namespace tovi::test {
namespace {

constexpr int kRounds = 6;

sim::Uid uid_of(int index) {
    return {0x5A, 0x00, static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(0xA0 + index)};
}

// The block content reader `index` writes in round `round`.
sim::Block content_of(int index, int round) {
    sim::Block block{};
    for (int i = 0; i < 16; ++i)
        block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(index * 16 + round + i);
    return block;
}

std::string hex(const std::uint8_t* bytes, int count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

struct Frames {
    std::vector<std::string> all;
};

void TOVI_CALL keep(void* context, int, const char* frame, int length, double) {
    static_cast<Frames*>(context)->all.emplace_back(frame, static_cast<std::size_t>(length));
}

// One reader's whole session: its card found, a block written and read back each round, its
// purse counted. Failures are collected as text, so that the threads never call gtest.
struct Session {
    int index = 0;
    std::string path;
    Frames trace;
    std::vector<std::string> failures;
    unsigned int purse = 0;

    void fail(const std::string& what, int result) {
        failures.push_back(what + " gave " + std::to_string(result) + " (" + tovi_strerror(result) +
                           ")");
    }

    void run() {
        tovi_reader* reader = nullptr;
        int result = tovi_reader_open(path.c_str(), 115200, &reader);
        if (result != TOVI_OK) return fail("open", result);
        tovi_reader_set_trace(reader, keep, &trace);
        unsigned char serial[4] = {};
        result = open_sector(reader, 1, serial);
        if (result != TOVI_OK) fail("the card road", result);
        if (std::memcmp(serial, uid_of(index).data(), 4) != 0) fail("a foreign serial number", 0);
        if (tovi_reader_init_value(reader, 6, 1000) != TOVI_OK) fail("init value", result);
        for (int round = 0; round < kRounds && failures.empty(); ++round) {
            const sim::Block data = content_of(index, round);
            result = tovi_reader_write_block(reader, 4, data.data());
            if (result != TOVI_OK) fail("write", result);
            unsigned char back[16] = {};
            result = tovi_reader_read_block(reader, 4, back);
            if (result != TOVI_OK) fail("read", result);
            if (std::memcmp(back, data.data(), 16) != 0) fail("a foreign block", round);
            result = tovi_reader_decrease_value(reader, 6, static_cast<unsigned>(index + 1));
            if (result != TOVI_OK) fail("decrease", result);
        }
        result = tovi_reader_read_value(reader, 6, &purse);
        if (result != TOVI_OK) fail("read value", result);
        result = tovi_reader_close(reader);
        if (result != TOVI_OK) fail("close", result);
    }
};

class ManyReaders : public ::testing::TestWithParam<int> {};

TEST_P(ManyReaders, EachOnItsOwnThreadWithItsOwnCard) {
    const int count = GetParam();
    std::vector<std::unique_ptr<sim::LineServer>> servers;
    std::vector<Session> sessions(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        servers.push_back(serve_card(uid_of(i)));
        sessions[static_cast<std::size_t>(i)].index = i;
        sessions[static_cast<std::size_t>(i)].path = servers.back()->path();
    }
    std::vector<std::thread> threads;
    for (auto& session : sessions) threads.emplace_back([&session] { session.run(); });
    for (auto& thread : threads) thread.join();

    for (int i = 0; i < count; ++i) {
        const Session& session = sessions[static_cast<std::size_t>(i)];
        SCOPED_TRACE("reader " + std::to_string(i));
        EXPECT_TRUE(session.failures.empty()) << session.failures.front();
        const auto card = servers[static_cast<std::size_t>(i)]->card();
        ASSERT_TRUE(card.has_value());
        EXPECT_EQ(card->block(4), content_of(i, kRounds - 1));
        EXPECT_EQ(session.purse, 1000U - static_cast<unsigned>(kRounds * (i + 1)));
        // Its trace is its own: every frame naming a serial number names its card's, every
        // block written is one it wrote, and requests and replies alternate.
        const std::string own_uid = hex(uid_of(i).data(), 4);
        int selects = 0;
        for (std::size_t f = 0; f < session.trace.all.size(); ++f) {
            const std::string& frame = session.trace.all[f];
            const bool request = f % 2 == 0;
            if (request && frame.rfind("6043", 0) == 0) {
                ++selects;
                EXPECT_EQ(frame.substr(6, 8), own_uid);
            }
            if (!request && frame.rfind("600004", 0) == 0) {
                EXPECT_EQ(frame.substr(6, 8), own_uid);
            }
            if (request && frame.rfind("6047", 0) == 0 && frame.substr(6, 2) == "04") {
                bool ours = false;
                for (int round = 0; round < kRounds; ++round)
                    ours = ours || frame.substr(8, 32) == hex(content_of(i, round).data(), 16);
                EXPECT_TRUE(ours) << frame;
            }
        }
        EXPECT_EQ(selects, 1);
        // open, road (5), init, rounds x (write, read, decrease = 4), read value: exchanges x 2.
        EXPECT_EQ(session.trace.all.size(), 2U * (5 + 1 + kRounds * 4 + 1));
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, ManyReaders, ::testing::Values(2, 16));

// Threads sharing one reader each read their own EEPROM bytes: a call cut into by another
// would lose its reply to the other's purge or take the other's reply.
TEST(OneReaderManyThreads, EveryCallIsWholeAndGetsItsOwnReply) {
    auto server = serve_card(uid_of(0));
    tovi_reader* reader = nullptr;
    ASSERT_EQ(tovi_reader_open(server->path().c_str(), 115200, &reader), TOVI_OK);
    constexpr int kThreads = 4;
    constexpr int kCalls = 60;
    for (int t = 0; t < kThreads; ++t) {
        unsigned char bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(t * 16 + i);
        ASSERT_EQ(tovi_reader_write_eeprom(reader, 0x40 + 8 * t, bytes, 8), TOVI_OK);
    }
    Frames trace;
    ASSERT_EQ(tovi_reader_set_trace(reader, keep, &trace), TOVI_OK);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int call = 0; call < kCalls; ++call) {
                unsigned char got[30] = {};
                int length = 0;
                const int result =
                    tovi_reader_read_eeprom(reader, 0x40 + 8 * t, 8, got, 30, &length);
                bool own = result == TOVI_OK && length == 8;
                for (int i = 0; own && i < 8; ++i) own = got[i] == t * 16 + i;
                if (!own) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // The trace is the calls one after the other: each request followed by its own reply.
    ASSERT_EQ(trace.all.size(), 2U * kThreads * kCalls);
    for (std::size_t f = 0; f < trace.all.size(); f += 2) {
        EXPECT_EQ(trace.all[f].substr(0, 6), "605002");
        EXPECT_EQ(trace.all[f + 1].substr(0, 6), "600008");
        const int address = std::stoi(trace.all[f].substr(6, 2), nullptr, 16);
        const int first_byte = std::stoi(trace.all[f + 1].substr(6, 2), nullptr, 16);
        EXPECT_EQ(first_byte, (address - 0x40) / 8 * 16);
    }
    EXPECT_EQ(tovi_reader_close(reader), TOVI_OK);
}

// Classic calls from several threads are whole too, on the one default reader.
TEST(DefaultReaderManyThreads, EveryClassicCallIsWhole) {
    auto server = serve_card(uid_of(1));
    ASSERT_EQ(OpenComm(server->path().c_str(), 115200), TOVI_OPEN_OK);
    ASSERT_EQ(tovi_writeE2(0x50, 4, "0A0B0C0D"), TOVI_OK);
    ASSERT_EQ(tovi_writeE2(0x60, 4, "1A1B1C1D"), TOVI_OK);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int call = 0; call < 60; ++call) {
                char data[61] = {};
                const int result = tovi_readE2(t == 0 ? 0x50 : 0x60, 4, data);
                if (result != TOVI_OK || std::string(data) != (t == 0 ? "0A0B0C0D" : "1A1B1C1D"))
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(CloseComm(), TOVI_CLOSE_OK);
}

}  // namespace
}  // namespace tovi::test
