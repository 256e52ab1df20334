#include "connection.h"

#include <cerrno>

#include "failure.h"
#include "port_problem.h"
#include "tovi.h"

namespace tovi::cli {

Connection::Connection(const ConnectionOptions& options, const Output& out) : out_(out) {
    if (options.port.empty()) {
        reader_ = start_built_in_reader(
            {options.card_file, options.sim_pins, options.trace, options.sim_unpaced}, out);
        set_peer(Peer::built_in);
        open_port(reader_->path(), options.baud);
        return;
    }
    if (!options.card_file.empty() || !options.sim_pins.empty()) {
        throw UsageError("--card and --sim-pin are for the built-in virtual reader, not --port");
    }
    set_peer(Peer::port);
    open_port(options.port, options.baud);
}

void Connection::open_port(const std::string& path, int baud) {
    errno = 0;
    const int opened = OpenComm(path.c_str(), baud);
    const int error = errno;
    if (opened == TOVI_OPEN_OK) return;
    const std::string problem = port_problem(path, opened, error);
    if (opened == TOVI_OPEN_FAILED) {
        throw Refused("open " + path, opened, "the port did not open: " + problem);
    }
    throw Refused("open " + path, opened,
                  problem.empty()
                      ? "the port opened but refused its settings at " + std::to_string(baud) +
                            " baud (" + std::to_string(opened) + ")"
                      : "the port is no serial port to talk to: " + problem);
}

void Connection::finish() {
    if (finished_) return;
    finished_ = true;
    CloseComm();
    // After the port is closed: the reader saves the card it ended with.
    if (reader_) reader_->stop();
}

void Connection::save_card() {
    if (reader_) reader_->save();
}

bool Connection::type_pin(const std::string& pin) {
    return reader_ && reader_->type_pin(pin);
}

Connection::~Connection() {
    try {
        finish();
    } catch (const Refused& e) {
        out_.message(e.what());
    }
}

}  // namespace tovi::cli
