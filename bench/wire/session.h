// One measured line: the virtual reader on a pseudo-terminal, the library's port opened on it
// at a rate, and a count of every byte both sides put on the wire, for the floor.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "tovi_sim/line_server.h"

namespace tovi::bench {

// A pseudo-terminal's write returns at once, where a real port's returns once the bytes are
// out; the virtual reader therefore lets a request's own wire time hold its reply back by at
// most this much, so that long requests at low rates stay inside the host's reply window.
inline constexpr double kLongestRequestWireMs = 30.0;

// What the wire alone would take for the traffic counted: 10 bits a byte on an 8N1 line, plus
// the reader's own latency once per request.
struct Traffic {
    long long bytes = 0;
    long long requests = 0;
    double capped_request_ms = 0;  // the requests' wire time, each counted up to the cap
    long long reply_bytes = 0;
    double floor_ms(int baud, std::chrono::microseconds latency) const {
        return bytes * 10.0 * 1e3 / baud + requests * latency.count() / 1e3;
    }
    // The floor this line can show: the same, with each request's wire time capped.
    double line_floor_ms(int baud, std::chrono::microseconds latency) const {
        return capped_request_ms + reply_bytes * 10.0 * 1e3 / baud +
               requests * latency.count() / 1e3;
    }
};

class Session {
  public:
    // Paced at the rate the library sets (the host's rate), or unpaced when `baud` is 0.
    Session(int baud, std::chrono::microseconds latency);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    sim::LineServer& reader() { return *server_; }
    int baud() const { return baud_; }
    std::chrono::microseconds latency() const { return latency_; }

    // The traffic since the last call, and the counts set back to zero.
    Traffic take_traffic();
    // Puts the card back in the field, idle, as a card newly presented is.
    void present_card_again();

  private:
    struct Counters {
        std::atomic<long long> bytes{0};
        std::atomic<long long> requests{0};
        std::atomic<long long> capped_request_ns{0};
        std::atomic<long long> reply_bytes{0};
    };
    int baud_;
    std::chrono::microseconds latency_;
    std::shared_ptr<Counters> counters_ = std::make_shared<Counters>();
    std::unique_ptr<sim::LineServer> server_;
};

}  // namespace tovi::bench
