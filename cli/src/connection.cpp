#include "connection.h"

#include <cerrno>

#include "failure.h"
#include "port_problem.h"

namespace tovi::cli {
namespace {

// The library's trace hook, on the thread of the call, as the connection's FrameTrace.
void TOVI_CALL on_frame(void* context, int direction, const char* frame, int length, double) {
    const auto& trace = *static_cast<const FrameTrace*>(context);
    const bool from_host = direction == TOVI_TRACE_REQUEST || direction == TOVI_TRACE_RAW_WRITE;
    const std::string bytes(frame, static_cast<std::size_t>(length));
    if (direction == TOVI_TRACE_BAD_REPLY) {
        trace(false, bytes.empty() ? "(nothing)" : printable_frame(bytes),
              bytes.empty() ? "no reply" : "broken reply");
        return;
    }
    trace(from_host, printable_frame(bytes), frame_meaning(from_host, bytes));
}

}  // namespace

Connection::Connection(const ConnectionOptions& options, const Output& out)
    : out_(out), trace_(options.trace) {
    if (options.port.empty()) {
        // The library's trace sees the frames; the virtual reader needs no trace of its own.
        reader_ = start_built_in_reader(
            {options.card_file, options.sim_pins, nullptr, options.sim_unpaced}, out);
        peer_ = Peer::built_in;
        open_port(reader_->path(), options.baud);
        return;
    }
    if (!options.card_file.empty() || !options.sim_pins.empty()) {
        throw UsageError("--card and --sim-pin are for the built-in virtual reader, not --port");
    }
    open_port(options.port, options.baud);
}

void Connection::open_port(const std::string& path, int baud) {
    errno = 0;
    const int opened = tovi_reader_open(path.c_str(), baud, &handle_);
    const int error = errno;
    if (opened == TOVI_OK) {
        if (trace_) tovi_reader_set_trace(handle_, on_frame, &trace_);
        return;
    }
    handle_ = nullptr;
    if (opened != TOVI_E_PORT && opened != TOVI_E_PORT_CONFIG) {
        throw Refused("open " + path, -1, tovi_strerror(opened));
    }
    // Shown by the numbers OpenComm has always given them.
    const int classic = opened == TOVI_E_PORT ? TOVI_OPEN_FAILED : TOVI_OPEN_CONFIG_FAILED;
    const std::string problem = port_problem(path, classic, error);
    if (classic == TOVI_OPEN_FAILED) {
        throw Refused("open " + path, classic, "the port did not open: " + problem);
    }
    throw Refused("open " + path, classic,
                  problem.empty()
                      ? "the port opened but refused its settings at " + std::to_string(baud) +
                            " baud (" + std::to_string(classic) + ")"
                      : "the port is no serial port to talk to: " + problem);
}

void Connection::finish() {
    if (finished_) return;
    finished_ = true;
    if (handle_) tovi_reader_close(handle_);
    handle_ = nullptr;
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
