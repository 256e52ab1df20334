// A soak: as many exchanges as fit in a bounded time against the unpaced virtual reader, with
// seeded random line faults and no pause after any of them, as a host that retries at once.
// A reply taken as good must be the reply to the request just made: a read that succeeds gives
// exactly the block the card holds, unless noise was put on that very reply (the protocol has
// no check that could catch a damaged hex digit; those are counted apart). Memory stays flat.
//   TOVI_SOAK_SECONDS (default 60, at most 120) and TOVI_SOAK_SEED choose the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "guarded_buffer.h"
#include "measure.h"
#include "resources.h"
#include "tovi.h"
#include "tovi_sim/line_server.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro of its own, Clang through __has_feature. The second
// test is nested because a compiler without __has_feature could not parse the call on the same
// line.
#define TOVI_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOVI_UNDER_ASAN 1
#endif
#endif

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tovi::sim::LineFaults;
using tovi::sim::LineServer;
using tovi::test::GuardedBuffer;

constexpr char kKey[] = "FFFFFFFFFFFF";
constexpr int kRequestAll = 0x52;  // wakes the card whatever state a failed step left it in

// An unset or empty variable gives the fallback. Text that does not start with a number gives 0
// through atoi, so a caller that needs a range must clamp the result.
int env_int(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

// The second field of statm is the resident set in pages. With 4096-byte pages each counts 4 KiB,
// so 1000 pages give 4000. If the file cannot be read the result is 0.
long resident_kib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

std::string hex_of(const tovi::sim::Block& block) {
    // Sixteen bytes make 32 hex digits, and the 33rd place is for the terminator that the
    // conversion to a string needs.
    char text[33];
    BCDtoASC(block.data(), text, 16);
    return text;
}

struct Figures {
    long long operations = 0;
    long long exchanges = 0;
    long long faults = 0;
    // Counts every successful read, noisy ones included. Wrong content then goes to one of the
    // next two counters, depending on whether noise was set for that reply.
    long long reads_checked = 0;
    long long noisy_reads_accepted_wrong = 0;
    long long desynchronised = 0;
    long long reopened = 0;
    std::map<std::string, long long> by_fault;
    // Keyed by the library's return code and filled by timed(), so the steps of open_sector are
    // counted here as well as the drawn operations.
    std::map<int, long long> results;
    double longest_call_ms = 0;
};

class Soak : public ::testing::Test {
  protected:
    void SetUp() override {
        tovi::sim::LineServerOptions options;
        options.symlink = tovi::test::unique_name("/tmp/tovi-soak");
        options.pacing = tovi::sim::Pacing::unpaced;
        reader = std::make_unique<LineServer>(tovi::sim::ReaderModel(), options);
        ASSERT_EQ(OpenComm(reader->path().c_str(), 115200), TOVI_OPEN_OK);
    }
    // Runs before the fixture's members are destroyed, so the port is closed while the virtual
    // reader still exists.
    void TearDown() override { CloseComm(); }

    // A fault for the next reply only, or none.
    const char* draw_fault(LineFaults& faults) {
        // Starting from the defaults keeps anything of an earlier draw out of this one.
        faults = LineFaults{};
        faults.replies = 1;
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        // About 35 in 100 operations get a fault; the others return nullptr with the default
        // faults.
        if (chance(rng) > 0.35) return nullptr;
        switch (std::uniform_int_distribution<int>(0, 11)(rng)) {
            case 0:
                faults.silent = true;
                return "silence";
            case 1:
                // The labels put 70 ms beyond the library's wait for a prefix and 15 ms within it,
                // so both sides of that limit are exercised. The two slow_chars cases do the same
                // for the gap between characters.
                faults.late_prefix = 70ms;
                return "prefix too late";
            case 2:
                faults.late_prefix = 15ms;
                return "prefix late in time";
            case 3:
                faults.wrong_prefix = "61";
                return "wrong prefix";
            case 4:
                // The count is in characters, and 0 leaves nothing of the reply, so a cut may fall
                // in the prefix, the status or the data.
                faults.cut_after = std::uniform_int_distribution<int>(0, 40)(rng);
                return "cut reply";
            case 5:
                faults.slow_chars = 35ms;
                return "characters too slow";
            case 6:
                faults.slow_chars = 1ms;
                return "characters slow in time";
            case 7:
                faults.lower_case = true;
                return "lower-case hex";
            case 8:
                faults.status_override = 0x42;
                return "status override";
            case 9:
                faults.noise_rate = std::uniform_real_distribution<double>(0.01, 0.3)(rng);
                // The noise seed comes from the run's own generator, so it follows from
                // TOVI_SOAK_SEED like the other draws.
                faults.noise_seed = static_cast<std::uint32_t>(rng());
                return "noise";
            case 10:
                faults.endless = true;
                return "never-ending reply";
            default:
                // One in five of this last case hangs up, about one operation in 170 overall (0.35
                // / 12 * 0.2), because each hang-up costs a reopening. The rest adds to the
                // silences of case 0.
                if (chance(rng) < 0.2) {
                    faults.hang_up_on_request = true;
                    return "hang-up";
                }
                faults.silent = true;
                return "silence";
        }
    }

    // One timed call; the device is brought back if it went away.
    template <typename Call>
    int timed(int exchanges, Call&& call) {
        tovi::test::Measured took;
        const int result = tovi::test::measure(took, call);
        figures.longest_call_ms = std::max(figures.longest_call_ms, took.wall_ms);
        // The bound grows with the number of exchanges the call may need. EXPECT records a slow
        // call and lets the soak go on; ASSERT would not compile in a function that returns a
        // value.
        EXPECT_LT(took.wall_ms, tovi::test::call_bound_ms(exchanges));
        ++figures.results[result];
        return result;
    }

    // The road from any card state to an authenticated sector. The && chain stops at the first
    // step that fails, and the serial number filled by tovi_anticoll feeds both the selection and
    // the authentication.
    bool open_sector(int sector) {
        char serial[9];
        const auto ok = [&](int result) { return result == TOVI_OK; };
        return ok(timed(2, [] { return tovi_request_2(kRequestAll); })) &&
               ok(timed(1, [&] { return tovi_anticoll(0, serial); })) &&
               ok(timed(1, [&] { return tovi_select(serial); })) &&
               ok(timed(1, [&] { return tovi_load_key(0, sector, kKey); })) &&
               ok(timed(1, [&] { return tovi_authentication(0, serial, sector); }));
    }

    std::unique_ptr<LineServer> reader;
    // A seed fixes the stream of random numbers, but how far a run gets through it depends on the
    // clock.
    std::mt19937 rng{static_cast<std::uint32_t>(env_int("TOVI_SOAK_SEED", 20261222))};
    Figures figures;
};

TEST_F(Soak, NoDesynchronisedReplyIsTakenAndMemoryStaysFlat) {
    // Values outside the range are pulled in: 0 becomes 1 second and 500 becomes 120.
    const int seconds = std::clamp(env_int("TOVI_SOAK_SECONDS", 60), 1, 120);
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    // The first memory sample waits a quarter of the run, at most 5 seconds, so that start-up
    // allocations are not taken for growth: 60 seconds give 5, 8 give 2.
    const auto settle = Clock::now() + std::chrono::seconds(std::min(seconds / 4, 5));
    long rss_start = 0;
    // A value of -1 means that no sector is authenticated, and the loop must open one before it
    // draws an operation.
    int sector = -1;
    std::uniform_int_distribution<int> sector_draw(1, 3);
    // Only the three data blocks of a sector are drawn. Writing random bytes to the fourth, the
    // trailer, would change the keys and access bits that later openings need.
    std::uniform_int_distribution<int> in_sector(0, 2);
    std::uniform_int_distribution<int> byte_draw(0, 255);
    std::uniform_int_distribution<int> op_draw(0, 9);

    while (Clock::now() < deadline) {
        // Zero stands for "not sampled yet", so the sample is taken once, on the first pass after
        // settling.
        if (rss_start == 0 && Clock::now() > settle) rss_start = resident_kib();
        if (reader->hung_up()) {
            reader->reconnect();
            ASSERT_EQ(OpenComm(reader->path().c_str(), 115200), TOVI_OPEN_OK);
            ++figures.reopened;
            sector = -1;
        }
        if (sector < 0) {
            const int wanted = sector_draw(rng);
            // On failure the sector stays -1 and the next pass tries again at once with a new
            // draw. No fault is drawn for an opening.
            if (open_sector(wanted)) sector = wanted;
            ++figures.operations;
            continue;
        }

        LineFaults faults;
        const char* fault = draw_fault(faults);
        if (fault != nullptr) {
            ++figures.faults;
            ++figures.by_fault[fault];
        }
        // Called even when no fault was drawn, so that the defaults take the place of the previous
        // setting.
        reader->set_faults(faults);
        const bool noisy = faults.noise_rate > 0;
        // Sector 2 with a draw of 1 gives block 9.
        const int block = sector * 4 + in_sector(rng);
        const int op = op_draw(rng);
        ++figures.operations;
        int result = 0;
        // Of the ten draws, five read, three write, one repeats the anticollision and one reads
        // the reader's EEPROM.
        if (op < 5) {
            GuardedBuffer data(33);
            result = timed(1, [&] { return tovi_read(block, data.data()); });
            ASSERT_TRUE(data.canary_intact());
            // After either of these errors the caller's buffer must be exactly as it was before
            // the call.
            if (result == TOVI_ERR_SEND || result == TOVI_ERR_REPLY) {
                ASSERT_TRUE(data.untouched());
            }
            if (result == TOVI_OK) {
                ++figures.reads_checked;
                // The truth is taken from the model's card, not from what the test last wrote: a
                // write whose reply was spoilt may still have changed the block.
                const std::string truth = hex_of(reader->card()->block(block));
                if (data.data() != truth) {
                    if (noisy) {
                        ++figures.noisy_reads_accepted_wrong;
                    } else {
                        ++figures.desynchronised;
                        ADD_FAILURE() << "block " << block << " read as " << data.data()
                                      << ", the card holds " << truth
                                      << (fault ? std::string(" (fault: ") + fault + ")" : "");
                    }
                }
            }
        } else if (op < 8) {
            // A content that names its block, so that a reply meant for another read shows.
            tovi::sim::Block content{};
            content[0] = static_cast<std::uint8_t>(block);
            for (std::size_t i = 1; i < content.size(); ++i) {
                // The random rest tells an older content of the same block from the present one.
                content[i] = static_cast<std::uint8_t>(byte_draw(rng));
            }
            const std::string text = hex_of(content);
            result = timed(1, [&] { return tovi_write(block, text.c_str()); });
        } else if (op == 8) {
            GuardedBuffer serial(9);
            result = timed(1, [&] { return tovi_anticoll(0, serial.data()); });
            ASSERT_TRUE(serial.canary_intact());
            if (result == TOVI_OK && !noisy) {
                EXPECT_STREQ(serial.data(), tovi::sim::uid_text(reader->card()->uid()).c_str());
            }
        } else {
            // Thirty bytes as hex digits and a terminator. Only the buffer's bounds are checked
            // here, not the content.
            GuardedBuffer eeprom(61);
            result = timed(1, [&] { return tovi_readE2(0x31, 30, eeprom.data()); });
            ASSERT_TRUE(eeprom.canary_intact());
        }
        // Any failure may have left the card or the line anywhere: start the road again.
        if (result != TOVI_OK) sector = -1;
        // The request log lives in this process, so it is counted and emptied regularly; otherwise
        // its own growth would show in the resident memory. A pass that only opens a sector skips
        // this, and its requests are counted later.
        if (figures.operations % 512 == 0) {
            figures.exchanges += static_cast<long long>(reader->requests().size());
            reader->clear_requests();
        }
    }
    // Takes in what came after the last regular emptying, and clears the log before the final
    // memory sample.
    figures.exchanges += static_cast<long long>(reader->requests().size());
    reader->clear_requests();
    const long rss_end = resident_kib();

    std::printf(
        "soak: %d s, seed %d: %lld exchanges, %lld operations, %lld faults injected, "
        "%lld device reopenings\n",
        seconds, env_int("TOVI_SOAK_SEED", 20261222), figures.exchanges, figures.operations,
        figures.faults, figures.reopened);
    std::printf(
        "  reads checked against the card: %lld; desynchronised replies taken: %lld; "
        "noisy replies taken with a damaged digit: %lld\n",
        figures.reads_checked, figures.desynchronised, figures.noisy_reads_accepted_wrong);
    std::printf(
        "  longest call %.1f ms; resident memory %ld KiB after settling, %ld KiB at the "
        "end\n",
        figures.longest_call_ms, rss_start, rss_end);
    for (const auto& [name, count] : figures.by_fault) {
        std::printf("  fault %-24s %lld\n", name.c_str(), count);
    }
    for (const auto& [code, count] : figures.results) {
        std::printf("  result %3d: %lld\n", code, count);
    }
    RecordProperty("exchanges", std::to_string(figures.exchanges));
    RecordProperty("desynchronised", std::to_string(figures.desynchronised));

    EXPECT_EQ(figures.desynchronised, 0);
    // Without a single checked read the zero above would prove nothing.
    EXPECT_GT(figures.reads_checked, 0);
#ifndef TOVI_UNDER_ASAN
    // Under AddressSanitizer freed memory sits in quarantine, and LeakSanitizer checks instead.
    if (rss_start > 0) {
        // The limit is 8 MiB, as both samples are in KiB: from 5000 an end of 13191 passes and
        // 13192 fails.
        EXPECT_LT(rss_end - rss_start, 8 * 1024) << "memory grows";
    }
#endif
}

}  // namespace
