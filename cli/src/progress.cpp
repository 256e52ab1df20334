/*
 * Redraws one line in place: each step returns to the line's start, erases it and prints without a
 * newline, and the destructor erases what is left.
 */
#include "progress.h"

#include <cstdio>

#include "progress_line.h"
#include "terminal.h"

namespace tovi::cli {

// A listener turns drawing off, even on a terminal.
Progress::Progress(std::string label, Listener listener)
    : label_(std::move(label)),
      listener_(std::move(listener)),
      enabled_(!listener_ && stderr_takes_progress_line()) {}

Progress::~Progress() {
    if (enabled_) std::fputs("\r\033[K", stderr);
}

void Progress::update(int done, int total, const std::string& detail) {
    // Called before the checks below, so the listener also gets steps whose total is zero.
    if (listener_) listener_(done, total, detail);
    if (!enabled_ || total <= 0) return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::string line = progress_line(label_, done, total, detail, elapsed, stderr_columns());
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
}

void Progress::spin(const std::string& detail) {
    if (!enabled_) return;
    static const char kMarks[] = {'|', '/', '-', '\\'};
    std::fprintf(stderr, "\r\033[K%s %c %s", label_.c_str(), kMarks[turns_++ % 4], detail.c_str());
    std::fflush(stderr);
}

}  // namespace tovi::cli
