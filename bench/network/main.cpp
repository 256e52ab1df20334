// The network benchmark: a block read and a whole-card dump over ser2net on loopback (raw and
// RFC 2217) against the same on the pseudo-terminal, the virtual reader paced at the line's
// rate, at 9600 and 115200 baud. Prints the medians and the ratio network / pseudo-terminal.
//   tovi_network_bench SER2NET [--quick]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ser2net_server.h"
#include "tovi.h"
#include "tovi_sim/line_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using tovi::test::Ser2net;
using tovi::test::Ser2netMode;
namespace sim = tovi::sim;

// Compares the time of card operations through ser2net with the time on the bare pseudo-terminal,
// at two line rates. For each rate one virtual reader serves three runs in turn: direct, raw and
// RFC 2217. Each run opens the port, times single reads, then whole dumps, and closes it again.
// The direct run comes first because its medians are the divisors for the other two.
constexpr char kKey[] = "FFFFFFFFFFFF";

// Anticollision fills serial and select then uses it, so the order is fixed; && stops at the first
// call that fails. Taking the array by reference makes the compiler reject a buffer of another
// size.
bool select_card(char (&serial)[9]) {
    return tovi_request_2(0x26) == TOVI_OK && tovi_anticoll(0, serial) == TOVI_OK &&
           tovi_select(serial) == TOVI_OK;
}

// As the tool dumps: select once, then key and authentication per sector, every block but 0.
bool whole_card_dump() {
    char serial[9];
    if (!select_card(serial)) return false;
    char data[33];
    for (int sector = 0; sector < 16; ++sector) {
        if (tovi_load_key(0, sector, kKey) != TOVI_OK ||
            tovi_authentication(0, serial, sector) != TOVI_OK) {
            return false;
        }
        // Sector 2 covers blocks 8 to 11. Sector 0 gives three reads instead of four, so a full
        // dump makes 63 reads.
        for (int block = sector * 4; block < sector * 4 + 4; ++block) {
            if (block != 0 && tovi_read(block, data) != TOVI_OK) return false;
        }
    }
    return true;
}

// Takes a copy, so the caller's samples keep their order. For an even count it picks the upper
// middle: of 20 values the eleventh, of 2 the larger. No samples give 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Figures {
    double read_ms = 0;
    double dump_ms = 0;
    int failures = 0;
};

// A failed call is counted and its time is still returned, so the number of samples always equals
// the number of attempts.
template <typename F>
double time_ms(F&& f, int& failures) {
    const auto start = Clock::now();
    if (!f()) ++failures;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Figures measure(const std::string& port, int baud, int reads, int dumps) {
    Figures figures;
    if (OpenComm(port.c_str(), baud) != TOVI_OPEN_OK) {
        // Every planned call counts as failed and the medians stay 0; with 20 reads and 2 dumps
        // that is 22 failures.
        figures.failures = reads + dumps;
        return figures;
    }
    char serial[9];
    if (!select_card(serial) || tovi_load_key(0, 1, kKey) != TOVI_OK ||
        tovi_authentication(0, serial, 1) != TOVI_OK) {
        // The run goes on after a failed set-up, and the reads that fail in turn add to the same
        // count.
        ++figures.failures;
    }
    std::vector<double> read_times;
    char data[33];
    // Block 4 is the first block of sector 1, authenticated just above. These reads must come
    // before the dumps, which move the authentication on and end at sector 15.
    for (int i = 0; i < reads; ++i) {
        read_times.push_back(
            time_ms([&] { return tovi_read(4, data) == TOVI_OK; }, figures.failures));
    }
    std::vector<double> dump_times;
    for (int i = 0; i < dumps; ++i) {
        dump_times.push_back(time_ms(whole_card_dump, figures.failures));
    }
    // The calls take no handle, so the port is closed here before the next run opens another.
    CloseComm();
    figures.read_ms = median(read_times);
    figures.dump_ms = median(dump_times);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tovi_network_bench SER2NET [--quick]\n");
        return 2;
    }
    const std::string program = argv[1];
    const bool quick = argc > 2 && std::strcmp(argv[2], "--quick") == 0;
    const int reads = quick ? 20 : 200;
    struct Rate {
        int baud;
        double target;
        int dumps;
    };
    // The target is the largest ratio allowed: at 9600 baud a 100 ms read may take 105 ms through
    // ser2net. Fewer dumps are made at the slow rate, where each takes longer.
    const Rate rates[] = {{9600, 1.05, quick ? 2 : 7}, {115200, 1.15, quick ? 3 : 15}};
    std::printf("%-9s %7s %13s %13s %9s %9s %7s %s\n", "line", "baud", "read ms", "dump ms",
                "read x", "dump x", "target", "");
    bool all_met = true;
    for (const auto& rate : rates) {
        sim::LineServer reader;  // paced at the rate the line is set to
        const Figures pty = measure(reader.slave_path(), rate.baud, reads, rate.dumps);
        std::printf("%-9s %7d %13.3f %13.1f %9s %9s %7s %s\n", "pty", rate.baud, pty.read_ms,
                    pty.dump_ms, "", "", "", pty.failures ? "(calls failed)" : "");
        for (const auto mode : {Ser2netMode::raw, Ser2netMode::rfc2217}) {
            // Lives for one pass of the loop, so the raw server is destroyed before the RFC 2217
            // one is given the same device.
            Ser2net server{program, reader.slave_path(), mode, tovi::test::Ser2netTuning::prompt,
                           rate.baud};
            const Figures net = measure(server.name(), rate.baud, reads, rate.dumps);
            const double read_ratio = net.read_ms / pty.read_ms;
            const double dump_ratio = net.dump_ms / pty.dump_ms;
            // The failure count is needed beside the ratios: a port that did not open leaves
            // medians of 0, whose ratio of 0 would otherwise meet the target.
            const bool met =
                dump_ratio <= rate.target && read_ratio <= rate.target && net.failures == 0;
            all_met = all_met && met;
            std::printf("%-9s %7d %13.3f %13.1f %9.3f %9.3f %7.2f %s%s\n",
                        mode == Ser2netMode::raw ? "tcp" : "rfc2217", rate.baud, net.read_ms,
                        net.dump_ms, read_ratio, dump_ratio, rate.target, met ? "ok" : "MISSED",
                        net.failures ? " (calls failed)" : "");
        }
    }
    std::printf(
        "read: one block read of an authenticated sector (median of %d); dump: the whole card as "
        "the tool reads it.\nx: the time over the same on the pseudo-terminal; ser2net on "
        "loopback with tcp(nodelay) and chardelay off.\n",
        reads);
    // Like the wire benchmark, a miss is reported, not an exit status: scripts/bench goes on.
    if (!all_met) std::printf("a target was missed\n");
    return 0;
}
