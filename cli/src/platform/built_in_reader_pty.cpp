// The built-in virtual reader on POSIX: the line server on a pseudo-terminal, in this process.
#include <optional>
#include <stdexcept>

#include "built_in_reader.h"
#include "card_file.h"
#include "failure.h"
#include "file_replace.h"
#include "tovi_sim/card.h"
#include "tovi_sim/line_server.h"
#include "tovi_sim/reader_model.h"
#include "tovi_sim/trace_text.h"

namespace tovi::cli {
namespace {

// A null trace leaves options.trace unset, so no frame is formatted. Otherwise the lambda keeps
// its own copy of the callback, because the server calls it after this function has returned. The
// direction picks the decoder: a frame from the host is described as a request, one from the
// reader as a reply.
sim::LineServerOptions server_options(const FrameTrace& trace, bool unpaced) {
    sim::LineServerOptions options;
    if (unpaced) options.pacing = sim::Pacing::unpaced;
    if (trace) {
        options.trace = [trace](const sim::TraceEntry& entry) {
            trace(entry.from_host, sim::printable_frame(entry.frame),
                  entry.from_host ? sim::describe_request(entry.frame)
                                  : sim::describe_reply(entry.frame));
        };
    }
    return options;
}

// Owns the line server and, with --card, the file behind its card. The card goes from the file
// into the server's model when the object is built, changes there, and comes back through save()
// or stop(). Without --card the changes last only as long as this object.
class PtyReader final : public BuiltInReader {
  public:
    PtyReader(const BuiltInReaderOptions& options, const Output& out) : out_(out) {
        // Starts with a value, so that a run without --card still has a card in the reader. With
        // --card the file's card takes its place.
        std::optional<sim::Card> card = sim::Card();
        std::string origin = "a fresh card";
        if (!options.card_file.empty()) {
            card_file_ = std::make_unique<CardFile>(options.card_file);
            card_path_ = options.card_file;
            card = card_file_->card();
            // Checked now, so that a card file that cannot be written fails before the work:
            // a new one is saved at once, an existing one only checked, changing nothing.
            std::string problem;
            if (card_file_->existed()) {
                if (auto p = files::check_replaceable(card_path_)) problem = p->reason;
            } else if (!card_file_->save(*card)) {
                problem = card_file_->problem();
            }
            // Thrown before the server is created, so a refused card file never leaves a
            // pseudo-terminal open.
            if (!problem.empty()) {
                throw UsageError("--card " + card_path_ + ": cannot be written (" + problem +
                                 "), so no change would be kept");
            }
            origin = card_file_->existed() ? "the card of " + options.card_file + " (" +
                                                 format_name(card_file_->format()) + ")"
                                           : "a fresh card, kept in " + options.card_file;
        }
        // A failure to start becomes Refused, the type this class also uses for a failed save.
        try {
            server_ = std::make_unique<sim::LineServer>(
                sim::ReaderModel(card), server_options(options.trace, options.unpaced));
        } catch (const std::runtime_error& e) {
            throw Refused("start the virtual reader", -1, e.what());
        }
        // Pins are queued in the order given, so the first --sim-pin answers the first request. A
        // throw here leaves the constructor, so the destructor body does not run and the card is
        // not saved again.
        for (const std::string& pin : options.sim_pins) {
            if (!server_->queue_pin(pin)) throw UsageError("--sim-pin: at most 30 characters");
        }
        out_.note("no --port or TOVI_PORT: using the built-in virtual reader on " +
                  server_->path() + " with " + origin + " (UID " + sim::uid_text(card->uid()) +
                  ")");
    }

    // An exception that left a destructor would end the process, so a failed save is only reported
    // here. A caller that must react to it calls stop() itself first.
    ~PtyReader() override {
        try {
            stop();
        } catch (const Refused& e) {
            out_.message(e.what());
        }
    }

    void stop() override {
        if (stopped_) return;
        // Set before the work: if the save below throws, the destructor's own call returns at once
        // instead of trying and reporting a second time.
        stopped_ = true;
        // The card is fetched while the server still runs, and written once it has stopped.
        const auto card = server_->card();
        server_->stop();
        if (card_file_ && card && !card_file_->save(*card)) {
            throw Refused("save the virtual card", -1,
                          "could not write " + card_path_ + " (" + card_file_->problem() +
                              "): the file is as it was before this run, the card's changes "
                              "are lost");
        }
    }

    // Writes the card while the server goes on running, so it can be called after each piece of
    // work. With no card file, or no card in the reader, it does nothing.
    void save() override {
        const auto card = server_->card();
        if (card_file_ && card && !card_file_->save(*card)) {
            throw Refused("save the virtual card", -1,
                          "could not write " + card_path_ + " (" + card_file_->problem() +
                              "): the file keeps the card as last saved");
        }
    }

    std::string path() const override { return server_->path(); }
    bool type_pin(const std::string& pin) override { return server_->queue_pin(pin); }

  private:
    // Held by reference and used as late as the destructor, so the Output must outlive this
    // reader.
    const Output& out_;
    std::unique_ptr<sim::LineServer> server_;
    std::unique_ptr<CardFile> card_file_;  // a dump in any format, saved back in its format
    std::string card_path_;
    bool stopped_ = false;
};

}  // namespace

std::string printable_frame(const std::string& frame) {
    return sim::printable_frame(frame);
}

std::string frame_meaning(bool from_host, const std::string& frame) {
    return from_host ? sim::describe_request(frame) : sim::describe_reply(frame);
}

// The reader is already running when this returns. Failures of the constructor, UsageError for bad
// options and Refused for a failed start, pass straight to the caller.
std::unique_ptr<BuiltInReader> start_built_in_reader(const BuiltInReaderOptions& options,
                                                     const Output& out) {
    return std::make_unique<PtyReader>(options, out);
}

const char* port_option_help() {
    return "serial port of the reader (default: the built-in virtual reader)";
}

const char* no_port_note() {
    return "With no --port (nor TOVI_PORT) tovi starts the virtual reader in-process with a fresh "
           "card,\n"
           "so every command can be tried without hardware. ";
}

}  // namespace tovi::cli
