#include "connection.h"

#include <filesystem>
#include <stdexcept>

#include "failure.h"
#include "tovi.h"
#include "tovi_sim/card.h"
#include "tovi_sim/line_server.h"
#include "tovi_sim/reader_model.h"

namespace tovi::cli {
namespace {

bool file_exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

}  // namespace

Connection::Connection(const ConnectionOptions& options, const Output& out) : out_(out) {
    if (options.port.empty()) {
        start_virtual_reader(options);
        open_port(sim_->path(), options.baud);
        return;
    }
    if (!options.card_file.empty() || !options.sim_pins.empty()) {
        throw UsageError("--card and --sim-pin are for the built-in virtual reader, not --port");
    }
    open_port(options.port, options.baud);
}

void Connection::start_virtual_reader(const ConnectionOptions& options) {
    std::optional<sim::Card> card = sim::Card();
    std::string origin = "a fresh card";
    if (!options.card_file.empty()) {
        card_file_ = options.card_file;
        if (file_exists(options.card_file)) {
            card = sim::Card::load(options.card_file);
            if (!card) {
                throw UsageError("--card " + options.card_file +
                                 ": not a raw card dump of 1024 bytes");
            }
            origin = "the card of " + options.card_file;
        } else {
            origin = "a fresh card, kept in " + options.card_file;
        }
    }
    try {
        sim_ = std::make_unique<sim::LineServer>(sim::ReaderModel(card));
    } catch (const std::runtime_error& e) {
        throw Refused("start the virtual reader", -1, e.what());
    }
    for (const std::string& pin : options.sim_pins) {
        if (!sim_->queue_pin(pin)) throw UsageError("--sim-pin: at most 30 characters");
    }
    out_.message("no --port or TOVI_PORT: using the built-in virtual reader on " + sim_->path() +
                 " with " + origin + " (UID " + sim::uid_text(card->uid()) + ")");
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
    if (!sim_) return;
    const auto card = sim_->card();
    sim_->stop();
    if (!card_file_.empty() && card && !card->save(card_file_)) {
        out_.message("could not save the virtual card to " + card_file_);
    }
}

}  // namespace tovi::cli
