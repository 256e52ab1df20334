#include "connection.h"

#include "failure.h"
#include "tovi.h"

namespace tovi::cli {

Connection::Connection(const ConnectionOptions& options, const Output& out) {
    if (options.port.empty()) {
        reader_ = start_built_in_reader({options.card_file, options.sim_pins}, out);
        open_port(reader_->path(), options.baud);
        return;
    }
    if (!options.card_file.empty() || !options.sim_pins.empty()) {
        throw UsageError("--card and --sim-pin are for the built-in virtual reader, not --port");
    }
    open_port(options.port, options.baud);
}

void Connection::open_port(const std::string& path, int baud) {
    const int opened = OpenComm(path.c_str(), baud);
    if (opened == 1) throw Refused("open " + path, opened, "the port did not open (1)");
    if (opened != 0) {
        throw Refused("open " + path, opened,
                      "the port opened but refused its settings at " + std::to_string(baud) +
                          " baud (" + std::to_string(opened) + ")");
    }
}

Connection::~Connection() {
    CloseComm();
    reader_.reset();  // after the port is closed: the reader saves the card it ended with
}

}  // namespace tovi::cli
