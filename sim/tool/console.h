// The line commands of tovi-sim on standard input: insert and remove the card, queue a PIN,
// put the card last removed back, list events, save the card, quit.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "tovi_sim/line_server.h"

namespace tovi::sim {

struct Console {
    LineServer& server;
    std::string card_file;  // where `save` writes when it is given no file
    std::size_t events_shown = 0;
    std::optional<Card> removed;  // the card `remove` took out, for `back`
};

// Runs one line; false when it asks to quit. Answers go to `out`, one line each.
bool run_console_line(Console& console, const std::string& line, std::ostream& out);

}  // namespace tovi::sim
