// The virtual reader on a pseudo-terminal: a background thread that reads request frames from
// the master side, hands them to a ReaderModel and writes the replies back, paced like a wire,
// with line faults on demand. Hosts open path() (or the symlink) as their serial port.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tovi_sim/card.h"
#include "tovi_sim/event.h"
#include "tovi_sim/reader_model.h"

namespace tovi::sim {

enum class Pacing {
    host_rate,   // the baud rate the host set on the line (unpaced while it reads as 0)
    fixed_rate,  // LineServerOptions::baud, whatever the host set
    unpaced,     // as fast as the pseudo-terminal takes it
};

// One traced frame: a request as received, or a reply as the model gave it (before faults).
struct TraceEntry {
    bool from_host = true;
    std::string frame;
};

struct LineServerOptions {
    std::string symlink;  // empty: none; otherwise kept pointing at the current slave
    Pacing pacing = Pacing::host_rate;
    int baud = 9600;                       // for Pacing::fixed_rate
    std::chrono::microseconds latency{0};  // after the request's last byte, before the reply
    // Called on the server thread for every request and reply; keep it short.
    std::function<void(const TraceEntry&)> trace;
};

// Faults on the reader's side of the line. All off by default; they apply to every reply
// while set, or to the next `replies` replies when that is not negative.
struct LineFaults {
    bool silent = false;                          // answer nothing
    std::chrono::milliseconds late_prefix{0};     // extra wait before the reply starts
    std::optional<std::string> wrong_prefix;      // sent in place of "60" (e.g. "61")
    int cut_after = -1;                           // send only the first N characters of the reply
    std::chrono::microseconds slow_chars{0};      // extra gap before every reply character
    bool lower_case = false;                      // hex digits of the reply in lower case
    std::optional<std::uint8_t> status_override;  // replaces the status byte
    double noise_rate = 0.0;                      // chance that a reply character is replaced
    std::uint32_t noise_seed = 1;                 // seeds the noise, for repeatable runs
    bool endless = false;             // the reply text goes on, no ETX, until the next request
    bool hang_up_on_request = false;  // the next request makes the device go away
    int replies = -1;                 // how many replies the faults last; -1 for ever
};

class LineServer {
  public:
    // Opens a fresh pseudo-terminal and starts serving `model` on it. Throws std::runtime_error
    // when no pseudo-terminal can be had or the symlink cannot be made.
    explicit LineServer(ReaderModel model = ReaderModel(), LineServerOptions options = {});
    ~LineServer();  // stop()
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    // The slave's path, for OpenComm; the symlink's path when one was asked for.
    std::string path() const;
    std::string slave_path() const;
    const std::string& symlink() const;

    void set_faults(const LineFaults& faults);
    LineFaults faults() const;
    void clear_faults() { set_faults(LineFaults{}); }
    void set_latency(std::chrono::microseconds latency);
    void set_pacing(Pacing pacing, int baud = 9600);

    // Every request frame received since the start (or the last clear), as it came ("60",
    // text, ETX), including those the model refused.
    std::vector<std::string> requests() const;
    void clear_requests();
    // Waits (bounded) until `count` requests have been handled, replies written out.
    bool wait_for_requests(std::size_t count,
                           std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

    std::vector<Event> events() const;
    bool wait_for_events(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

    // Convenience shortcuts to the model, each under the server's lock.
    bool queue_pin(const std::string& pin);
    void insert_card(Card card);
    std::optional<Card> remove_card();
    std::optional<Card> card() const;  // a copy of the card in the field
    // Runs `action` on the model under the server's lock: for anything not covered above.
    void with_model(const std::function<void(ReaderModel&)>& action);
    ReaderModel model() const;  // a copy

    // Closes the master: to the host the device goes away. Serving stops until reconnect().
    void hang_up();
    bool hung_up() const;
    // A new pseudo-terminal (and a new slave path), the symlink moved onto it; the model keeps
    // its state. Throws std::runtime_error when no pseudo-terminal can be had.
    void reconnect();

    // Ends the thread, closes the pseudo-terminal and removes the symlink. Idempotent.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tovi::sim
