// tovi-sim: the virtual card reader on a pseudo-terminal. Prints the slave's path as its first
// line, serves until quit, SIGINT or SIGTERM, and takes line commands on standard input.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "console.h"
#include "tovi_sim/line_server.h"
#include "tovi_sim/trace_text.h"

namespace {

// Carries a stop signal into the poll() of serve(): the handler writes to end 1, and serve()
// watches end 0.
int signal_pipe[2] = {-1, -1};

// Does nothing but write one byte, since write() is among the few calls allowed inside a signal
// handler; the real shutdown runs in main().
void on_signal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(signal_pipe[1], &byte, 1);
}

// The pipe must exist before this is called. SIGPIPE is ignored so that writing to a closed output
// gives an error instead of ending the process.
void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

std::function<void(const tovi::sim::TraceEntry&)> stderr_trace() {
    return [](const tovi::sim::TraceEntry& entry) {
        // Static, so that all calls share one lock and two entries cannot mix within a line.
        static std::mutex mutex;
        std::lock_guard<std::mutex> lock(mutex);
        const std::string meaning = entry.from_host ? tovi::sim::describe_request(entry.frame)
                                                    : tovi::sim::describe_reply(entry.frame);
        std::cerr << (entry.from_host ? "-> " : "<- ") << tovi::sim::printable_frame(entry.frame)
                  << "  " << meaning << std::endl;
    };
}

// Reads standard input until quit, a signal or (for stdin) its end; false after quit.
void serve(tovi::sim::Console& console) {
    // Holds the start of a line whose end has not arrived yet; a read may bring half a line or
    // several.
    std::string pending;
    bool stdin_open = true;
    for (;;) {
        pollfd fds[2] = {{signal_pipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        // Once standard input has ended, only the pipe is watched; a closed input would make
        // poll() return at once, over and over.
        if (::poll(fds, stdin_open ? 2 : 1, -1) < 0) {
            // A signal interrupts poll() itself. Trying again finds the handler's byte in the pipe
            // and leaves through the normal check.
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the input, so a stop signal wins over commands that are still waiting.
        if (fds[0].revents & POLLIN) return;
        // A hang-up may come without POLLIN; it has to reach read(), whose result then closes the
        // input.
        if (!stdin_open || !(fds[1].revents & (POLLIN | POLLHUP))) continue;
        char chunk[512];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            // Without a console the reader serves on until a signal stops it.
            stdin_open = false;
            continue;
        }
        pending.append(chunk, static_cast<std::size_t>(got));
        // Runs each complete line and keeps the remainder, so text without a final newline is not
        // run.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            const bool go_on = tovi::sim::run_console_line(console, line, std::cout);
            // Standard output may be a pipe, where the answer would otherwise sit in the buffer
            // while the program waits in poll().
            std::cout.flush();
            if (!go_on) return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "tovi-sim: a virtual contactless card reader with a MIFARE Classic 1K card, "
        "on a pseudo-terminal"};
    std::string card_file, uid_text, link;
    std::vector<std::string> pins;
    int rate = 0;
    bool unpaced = false, empty_field = false, trace = false;
    double latency_ms = 0;
    app.add_option("-c,--card", card_file,
                   "raw 1024-byte card dump (.mfd/.bin) to load; `save` writes it back; a new "
                   "card is made when the file does not exist yet");
    app.add_option("-u,--uid", uid_text, "UID of a new card, 8 hex digits (default 1A2B3C4D)");
    app.add_flag("--no-card", empty_field, "start with no card in the field");
    app.add_option("-p,--pin", pins, "a PIN entry for the keypad, in order (repeatable)");
    app.add_option("-l,--link", link, "make a stable symlink to the pseudo-terminal's slave");
    app.add_option("-r,--rate", rate,
                   "pace the line at this baud rate (default: the rate the host sets)")
        ->check(CLI::NonNegativeNumber);
    app.add_flag("--unpaced", unpaced, "send as fast as the pseudo-terminal takes it");
    app.add_option("--latency", latency_ms, "milliseconds between a request and its reply")
        ->check(CLI::Range(0.0, 10000.0));
    app.add_flag("-t,--trace", trace, "print every frame and its meaning on standard error");
    app.set_version_flag("--version", "tovi-sim " TOVI_VERSION);
    // Returns from main() by itself after a parse error, --help or --version.
    CLI11_PARSE(app, argc, argv);

    std::optional<tovi::sim::Card> card;
    // An existing file decides the card, and --uid is then not looked at. A missing file is no
    // error: a fresh card is made, and `save` can create the file later.
    if (!card_file.empty() && ::access(card_file.c_str(), F_OK) == 0) {
        card = tovi::sim::Card::load(card_file);
        if (!card) {
            std::cerr << "tovi-sim: " << card_file << " is no 1024-byte card dump\n";
            return 2;
        }
    } else {
        auto uid = tovi::sim::kDefaultUid;
        if (!uid_text.empty()) {
            const auto parsed = tovi::sim::parse_uid(uid_text);
            if (!parsed) {
                std::cerr << "tovi-sim: --uid takes 8 hex digits\n";
                return 2;
            }
            uid = *parsed;
        }
        card = tovi::sim::Card::fresh(uid);
    }
    // --no-card takes effect only here, so a bad dump or UID is still reported when the field
    // starts empty.
    tovi::sim::ReaderModel model(empty_field ? std::nullopt : card);
    for (const auto& pin : pins) {
        if (!model.queue_pin(pin)) {
            std::cerr << "tovi-sim: a PIN holds at most 30 characters\n";
            return 2;
        }
    }

    tovi::sim::LineServerOptions options;
    options.symlink = link;
    // --unpaced goes before --rate, and a rate of 0 leaves the default pacing in place.
    if (unpaced) {
        options.pacing = tovi::sim::Pacing::unpaced;
    } else if (rate > 0) {
        options.pacing = tovi::sim::Pacing::fixed_rate;
        options.baud = rate;
    }
    // Converted to whole microseconds, so fractions of a millisecond count: 1.5 becomes 1500.
    options.latency = std::chrono::microseconds(static_cast<long long>(latency_ms * 1000));
    if (trace) options.trace = stderr_trace();

    // Comes before the handlers are installed, because on_signal() writes to this pipe and the
    // descriptors are -1 until now.
    if (::pipe(signal_pipe) != 0) return 1;
    catch_stop_signals();
    try {
        tovi::sim::LineServer server(std::move(model), options);
        // std::endl flushes, so a program that started this one can read the path at once and open
        // the line.
        std::cout << server.slave_path() << std::endl;
        // Holds a reference to the server, which is declared first and therefore outlives it.
        tovi::sim::Console console{server, card_file, 0, std::nullopt};
        serve(console);
        server.stop();
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        // Failures at run time exit with 1, while the checks on card file, UID and PINs above exit
        // with 2.
        return 1;
    }
    return 0;
}
