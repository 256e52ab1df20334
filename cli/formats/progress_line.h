// The text of the progress line: label, bar, count, time so far and the estimate of what is
// left, then the detail, cut to fit the terminal's width so that it never wraps (a wrapped line
// would leave a new line per update on a narrow terminal).
#pragma once

#include <string>

namespace tovi::cli {

std::string progress_line(const std::string& label, int done, int total, const std::string& detail,
                          double elapsed_seconds, int columns);

// "0:07", "12:03", "1:02:03".
std::string clock_text(double seconds);

}  // namespace tovi::cli
