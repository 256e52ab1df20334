// The reader the commands talk to: the port the user named, or, with none, the virtual reader
// started in this process on a pseudo-terminal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "built_in_reader.h"
#include "output.h"
#include "reader_link.h"
#include "tovi.h"

namespace tovi::cli {

struct ConnectionOptions {
    std::string port;  // empty: the built-in virtual reader
    int baud = 9600;
    std::string card_file;              // virtual reader: loaded if it exists, saved at the end
    std::vector<std::string> sim_pins;  // virtual reader: PIN entries typed in advance
    FrameTrace trace;                   // sees every frame on the line, with any reader
    bool sim_unpaced = false;           // virtual reader: replies at once, not at the line rate
};

class Connection {
  public:
    // Opens a reader on the port (or starts the virtual reader and opens its pseudo-terminal);
    // throws Refused when the port does not open, UsageError for options that do not fit
    // together.
    Connection(const ConnectionOptions& options, const Output& out);
    // Closes the port; the virtual reader saves its card when asked to, throwing Refused when
    // it cannot. The destructor finishes a connection not finished before, printing failures.
    void finish();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The reader every command of this connection talks to; its handle null once finished.
    ReaderLink reader() const { return {handle_, peer_}; }
    bool is_virtual() const { return reader_ != nullptr; }
    // Virtual reader with --card: saves the card now; throws Refused when it cannot.
    void save_card();
    // Virtual reader: types a PIN entry on its keypad; false when it does not take it.
    bool type_pin(const std::string& pin);

  private:
    void open_port(const std::string& path, int baud);

    const Output& out_;
    FrameTrace trace_;
    std::unique_ptr<BuiltInReader> reader_;
    tovi_reader* handle_ = nullptr;
    Peer peer_ = Peer::port;
    bool finished_ = false;
};

}  // namespace tovi::cli
