#include <unistd.h>

#include "terminal.h"

namespace tovi::cli {

bool stderr_takes_progress_line() {
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace tovi::cli
