#include "progress.h"

#include <cstdio>

#include "terminal.h"

namespace tovi::cli {

Progress::Progress(std::string label, Listener listener)
    : label_(std::move(label)),
      listener_(std::move(listener)),
      enabled_(!listener_ && stderr_takes_progress_line()) {}

Progress::~Progress() {
    if (enabled_) std::fputs("\r\033[K", stderr);
}

void Progress::update(int done, int total, const std::string& detail) {
    if (listener_) listener_(done, total, detail);
    if (!enabled_ || total <= 0) return;
    constexpr int kWidth = 32;
    const int filled = done * kWidth / total;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    std::fprintf(stderr, "\r\033[K%s [%s] %d/%d %s", label_.c_str(), bar.c_str(), done, total,
                 detail.c_str());
    std::fflush(stderr);
}

void Progress::spin(const std::string& detail) {
    if (!enabled_) return;
    static const char kMarks[] = {'|', '/', '-', '\\'};
    std::fprintf(stderr, "\r\033[K%s %c %s", label_.c_str(), kMarks[turns_++ % 4], detail.c_str());
    std::fflush(stderr);
}

}  // namespace tovi::cli
