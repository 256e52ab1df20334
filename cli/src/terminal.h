// What the progress bar asks of the console, kept apart from the portable code.
#pragma once

namespace tovi::cli {

// True when standard error is a terminal that takes the ANSI "erase line" sequence.
bool stderr_takes_progress_line();
// The width of the terminal standard error is on; 80 when it does not say.
int stderr_columns();

}  // namespace tovi::cli
