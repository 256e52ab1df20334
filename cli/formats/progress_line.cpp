/*
 * Builds one line of progress text, with no newline or cursor control in it. The times and the
 * count are made first, since the bar gets only the room that they and the label leave.
 */
#include "progress_line.h"

#include <algorithm>

namespace tovi::cli {

std::string clock_text(double seconds) {
    // Rounds once, before splitting, so that the carry reaches the minutes: 59.6 becomes 60 and so
    // "1:00", never "0:60".
    const long total = static_cast<long>(std::max(0.0, seconds) + 0.5);
    const long h = total / 3600, m = total / 60 % 60, s = total % 60;
    const std::string ss = (s < 10 ? "0" : "") + std::to_string(s);
    if (h > 0) return std::to_string(h) + ":" + (m < 10 ? "0" : "") + std::to_string(m) + ":" + ss;
    return std::to_string(m) + ":" + ss;
}

std::string progress_line(const std::string& label, int done, int total, const std::string& detail,
                          double elapsed_seconds, int columns) {
    // One column spare: a line that fills the last column wraps on some terminals.
    const std::size_t room = static_cast<std::size_t>(std::max(columns - 1, 10));
    std::string times = clock_text(elapsed_seconds);
    // With 16 of 64 done after 30 seconds, 30 * 48 / 16 = 90 gives "0:30 ~1:30 left". The test
    // also keeps a zero out of the divisor.
    if (done > 0 && done < total) {
        times += " ~" + clock_text(elapsed_seconds * (total - done) / done) + " left";
    }
    const std::string count = std::to_string(done) + "/" + std::to_string(total);
    // The bar takes what is left of 80 columns, shrinks on a narrow terminal, and goes below 8.
    const std::size_t fixed = label.size() + count.size() + times.size() + 6;
    std::size_t width = 32;
    // Compares before subtracting: the sizes are unsigned, and a fixed part larger than the room
    // would wrap to a huge width.
    if (fixed + width > room) width = room > fixed ? room - fixed : 0;
    std::string line = label;
    if (width >= 8) {
        const auto filled = static_cast<std::size_t>(std::clamp(done, 0, total)) * width /
                            static_cast<std::size_t>(std::max(total, 1));
        line += " [" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
    }
    line += " " + count + " " + times;
    if (!detail.empty()) line += " " + detail;
    if (line.size() > room) line.resize(room);
    return line;
}

}  // namespace tovi::cli
