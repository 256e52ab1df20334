// The built-in virtual reader that tovi starts when no port is given. It needs a
// pseudo-terminal, so only POSIX builds have one; elsewhere starting it is a usage error that
// asks for --port.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "output.h"

namespace tovi::cli {

// Every frame on the line, the host's requests and the reader's replies, as printable text and
// what it means; called on the thread that runs the exchange.
using FrameTrace =
    std::function<void(bool from_host, const std::string& frame, const std::string& meaning)>;

// A frame as text ("6046010403<ETX>", control bytes as "<xx>") and what it means as the
// virtual reader reads it ("read block 4", "ok: 1A2B3C4D"); "" where no virtual reader is built
// in to say.
std::string printable_frame(const std::string& frame);
std::string frame_meaning(bool from_host, const std::string& frame);

struct BuiltInReaderOptions {
    std::string card_file;              // loaded if it exists, saved when the reader stops
    std::vector<std::string> sim_pins;  // PIN entries typed in advance on its keypad
    FrameTrace trace;                   // none when empty
    bool unpaced = false;               // replies at once instead of at the line rate
};

class BuiltInReader {
  public:
    virtual ~BuiltInReader() = default;    // stops the reader
    virtual std::string path() const = 0;  // the port to open
    // Types a PIN entry on its keypad; false when it does not take it (more than 30 characters).
    virtual bool type_pin(const std::string& pin) = 0;
    // Stops the reader and saves its card when asked to; throws Refused when it cannot.
    virtual void stop() = 0;
    // Saves the card now, when asked to keep it in a file (the workbench, after each change it
    // reports done); throws Refused when it cannot.
    virtual void save() = 0;
};

// Starts the reader and says so on `out`; throws UsageError (no reader on this platform, bad
// options, a card file that cannot be written) or Refused (the reader did not come up).
std::unique_ptr<BuiltInReader> start_built_in_reader(const BuiltInReaderOptions& options,
                                                     const Output& out);

// The help text of --port and the opening of the help's footer: whether --port may be left out.
const char* port_option_help();
const char* no_port_note();

}  // namespace tovi::cli
