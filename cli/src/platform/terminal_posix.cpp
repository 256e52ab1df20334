/*
 * Tells whether standard error is a terminal and its width, 80 columns when the system gives none.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "terminal.h"

namespace tovi::cli {

bool stderr_takes_progress_line() {
    return ::isatty(STDERR_FILENO) == 1;
}

int stderr_columns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace tovi::cli
