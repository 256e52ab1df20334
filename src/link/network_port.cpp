#include "link/network_port.h"

#include <algorithm>
#include <string>
#include <thread>

#include "link/socket.h"
#include "link/telnet_codec.h"

namespace tovi::link {
namespace {

using Clock = SocketClock;
using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using telnet::ComCommand;

// How long a raw open waits for a server that refuses the session (its device busy or
// absent) to hang up, at the least; a slow connection gets two of its round trips.
constexpr milliseconds kRawSettle{50};
// After a read that timed out, a raw purge drops what comes until the line has been quiet this
// long (longer than a delayed acknowledgement holds a server's next segment), within a limit.
constexpr milliseconds kStragglerQuiet{60};
constexpr milliseconds kStragglerLimit{300};

// Windows parity and stop-bit values to COM-PORT-OPTION's.
std::uint8_t rfc_parity(std::uint8_t windows) {
    return static_cast<std::uint8_t>(windows + 1);  // none, odd, even, mark, space
}
std::uint8_t rfc_stop_bits(std::uint8_t windows) {
    switch (windows) {
        case 0:
            return telnet::kStopOne;
        case 1:
            return 3;  // one and a half
        default:
            return telnet::kStopTwo;
    }
}

class NetworkPort final : public Port {
  public:
    NetworkPort(std::unique_ptr<Socket> socket, NetworkMode mode, microseconds round_trip)
        : socket_(std::move(socket)), mode_(mode), round_trip_(round_trip) {}

    enum class Start { ok, hung_up, refused };

    // The session's first steps.
    Start start() {
        if (mode_ == NetworkMode::raw) return settle() ? Start::ok : Start::hung_up;
        const auto started = Clock::now();
        std::string offers = codec_.start() + telnet::Codec::set_baudrate(0);
        if (!send_control(offers)) return Start::hung_up;
        const auto& baud = codec_.answer(ComCommand::set_baudrate);
        const bool answered = wait_for_answer(baud, 0, Clock::now() + kAnswerLimit);
        if (broken_) return Start::hung_up;
        if (!answered || codec_.com_port_refused()) return Start::refused;
        note_round_trip(started);
        settings_.baud_rate = baud.value;
        return Start::ok;
    }

    bool setup_queues(std::uint32_t, std::uint32_t) override { return !broken_; }

    bool get_line_settings(LineSettings& settings) override {
        settings = settings_;
        return !broken_;
    }

    bool set_line_settings(const LineSettings& settings) override {
        if (broken_) return false;
        if (mode_ == NetworkMode::raw) {
            settings_ = settings;  // the server's settings apply: nothing to send
            return true;
        }
        // 0 would only ask the server's rate.
        if (settings.baud_rate == 0 || codec_.com_port_refused()) return false;
        const auto& baud = codec_.answer(ComCommand::set_baudrate);
        const auto& size = codec_.answer(ComCommand::set_datasize);
        const auto& parity = codec_.answer(ComCommand::set_parity);
        const auto& stop = codec_.answer(ComCommand::set_stopsize);
        const unsigned before[] = {baud.count, size.count, parity.count, stop.count};
        const std::uint8_t want_parity = rfc_parity(settings.parity);
        const std::uint8_t want_stop = rfc_stop_bits(settings.stop_bits);
        const auto started = Clock::now();
        if (!send_control(telnet::Codec::set_baudrate(settings.baud_rate) +
                          telnet::Codec::set_datasize(settings.byte_size) +
                          telnet::Codec::set_parity(want_parity) +
                          telnet::Codec::set_stopsize(want_stop))) {
            return false;
        }
        const auto deadline = started + kAnswerLimit;
        if (!wait_for_answer(baud, before[0], deadline) ||
            !wait_for_answer(size, before[1], deadline) ||
            !wait_for_answer(parity, before[2], deadline) ||
            !wait_for_answer(stop, before[3], deadline)) {
            return false;
        }
        note_round_trip(started);
        // The server answers with what the line now runs at: anything else is a refusal.
        if (baud.value != settings.baud_rate || size.value != settings.byte_size ||
            parity.value != want_parity || stop.value != want_stop) {
            return false;
        }
        settings_ = settings;
        return true;
    }

    bool get_timeouts(Timeouts& timeouts) override {
        timeouts = timeouts_;
        return true;
    }
    bool set_timeouts(const Timeouts& timeouts) override {
        timeouts_ = timeouts;
        return true;
    }

    // Raw: drops what has reached the socket. rfc2217: also asks the server to drop what the
    // device sent and it has not forwarded, and drops everything up to its answer. The
    // server's transmit side is left alone: it may still hold the tail of our last request,
    // which a serial port would have sent before its write returned.
    bool purge() override {
        if (broken_) return false;
        while (pump(Clock::now()) > 0) {
        }
        inbox_.clear();
        if (broken_) return false;
        if (mode_ == NetworkMode::raw) {
            if (reply_overdue_) drop_stragglers();
            reply_overdue_ = false;
            return true;
        }
        const auto& purged = codec_.answer(ComCommand::purge_data);
        const unsigned before = purged.count;
        const auto started = Clock::now();
        if (!send_control(telnet::Codec::purge_data(telnet::kPurgeReceived))) return false;
        const bool answered = wait_for_answer(purged, before, started + kAnswerLimit);
        if (answered) note_round_trip(started);
        inbox_.clear();
        return answered;
    }

    bool read(void* buffer, std::uint32_t count, std::uint32_t& transferred) override {
        transferred = 0;
        if (broken_ && inbox_.empty()) return false;
        auto* bytes = static_cast<unsigned char*>(buffer);
        const auto start = Clock::now();
        const bool has_total =
            timeouts_.read_total_multiplier != 0 || timeouts_.read_total_constant != 0;
        // Only the wait for a reply's first bytes crosses the network twice; the characters
        // after them come as the device sends them.
        const auto allowance =
            awaiting_reply_
                ? std::min(duration_cast<microseconds>(kMaxRoundTripAllowance), round_trip_)
                : microseconds::zero();
        const auto total_deadline =
            start + allowance +
            milliseconds(std::uint64_t{timeouts_.read_total_multiplier} * count +
                         timeouts_.read_total_constant);
        auto last_byte = start;
        while (transferred < count) {
            if (!inbox_.empty()) {
                const auto take = std::min<std::size_t>(inbox_.size(), count - transferred);
                std::copy_n(inbox_.data(), take, bytes + transferred);
                inbox_.erase(0, take);
                transferred += static_cast<std::uint32_t>(take);
                last_byte = Clock::now();
                continue;
            }
            auto deadline = has_total ? total_deadline : Clock::time_point::max();
            if (transferred > 0 && timeouts_.read_interval != 0) {
                deadline = std::min(deadline, last_byte + milliseconds(timeouts_.read_interval));
            }
            if (Clock::now() >= deadline) {
                reply_overdue_ = true;
                break;  // a time-out is not a failure
            }
            if (pump(deadline) < 0) return false;
        }
        if (transferred > 0) awaiting_reply_ = false;
        return true;
    }

    bool write(const void* buffer, std::uint32_t count, std::uint32_t& transferred) override {
        transferred = 0;
        if (broken_) return false;
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        std::string wire;
        if (mode_ == NetworkMode::raw) {
            wire.assign(reinterpret_cast<const char*>(bytes), count);
        } else {
            codec_.encode(bytes, count, wire);
        }
        const bool has_total =
            timeouts_.write_total_multiplier != 0 || timeouts_.write_total_constant != 0;
        const auto deadline =
            has_total ? Clock::now() +
                            milliseconds(std::uint64_t{timeouts_.write_total_multiplier} * count +
                                         timeouts_.write_total_constant)
                      : Clock::time_point::max();
        std::size_t sent = 0;
        const bool ok = socket_->send(wire.data(), wire.size(), deadline, sent);
        transferred = data_bytes_in(bytes, count, sent);
        awaiting_reply_ = true;
        if (!ok) broken_ = true;
        return ok;
    }

    bool close() override { return socket_->close(); }

  private:
    // A read ran into its time-out, so part of a reply may still be on its way: held back by
    // the server or the network, it would land after this purge and be taken for the next
    // request's reply. Raw, nothing can purge the far end: wait until the line stays quiet.
    void drop_stragglers() {
        const auto limit = Clock::now() + kStragglerLimit;
        auto quiet_until = Clock::now() + kStragglerQuiet;
        while (Clock::now() < quiet_until && Clock::now() < limit) {
            const long got = pump(std::min(quiet_until, limit));
            if (got < 0) return;
            if (got > 0) quiet_until = Clock::now() + kStragglerQuiet;
            inbox_.clear();
        }
    }

    bool settle() {
        const auto wait =
            std::clamp(duration_cast<milliseconds>(2 * round_trip_), kRawSettle, kAnswerLimit);
        const auto deadline = Clock::now() + wait;
        while (Clock::now() < deadline) {
            if (pump(deadline) < 0) return false;
        }
        return true;
    }

    // Takes one arrival from the socket (waiting until `deadline`) into the inbox; answers
    // what the telnet negotiation asks at once. Returns the bytes taken, 0 at the deadline,
    // -1 when the connection is gone.
    long pump(Clock::time_point deadline) {
        if (broken_) return -1;
        char chunk[4096];
        const long got = socket_->receive(chunk, sizeof chunk, deadline);
        if (got < 0) {
            broken_ = true;
            return -1;
        }
        if (got == 0) return 0;
        const auto size = static_cast<std::size_t>(got);
        if (mode_ == NetworkMode::raw) {
            inbox_.append(chunk, size);
            return got;
        }
        std::string reply;
        codec_.feed(chunk, size, inbox_, reply);
        if (!reply.empty() && !send_control(reply)) return -1;
        return got;
    }

    bool send_control(const std::string& bytes) {
        std::size_t sent = 0;
        if (!socket_->send(bytes.data(), bytes.size(), Clock::now() + kAnswerLimit, sent) ||
            sent != bytes.size()) {
            broken_ = true;  // a command cut short would swallow the data behind it
            return false;
        }
        return true;
    }

    bool wait_for_answer(const telnet::Answer& answer, unsigned before,
                         Clock::time_point deadline) {
        while (answer.count == before) {
            if (codec_.com_port_refused() || Clock::now() >= deadline) return false;
            if (pump(deadline) < 0) return false;
        }
        return true;
    }

    void note_round_trip(Clock::time_point started) {
        round_trip_ = duration_cast<microseconds>(Clock::now() - started);
    }

    // How many of `count` data bytes are wholly inside the first `sent` network bytes.
    std::uint32_t data_bytes_in(const std::uint8_t* bytes, std::uint32_t count,
                                std::size_t sent) const {
        if (mode_ == NetworkMode::raw) return static_cast<std::uint32_t>(sent);
        std::uint32_t whole = 0;
        std::size_t used = 0;
        while (whole < count) {
            used += codec_.encoded_size(bytes[whole]);
            if (used > sent) break;
            ++whole;
        }
        return whole;
    }

    std::unique_ptr<Socket> socket_;
    NetworkMode mode_;
    microseconds round_trip_;
    telnet::Codec codec_;
    std::string inbox_;  // data received and not yet read
    bool broken_ = false;
    bool awaiting_reply_ = false;  // nothing read since the last write
    bool reply_overdue_ = false;   // a read ran into its time-out since the last purge
    LineSettings settings_{};
    Timeouts timeouts_{};
};

// A server that takes the connection and hangs up at once refuses the session: its device is
// busy or absent. ser2net also does so for a moment after its last client left, while it
// closes the device, so a reopen right after a close tries again for a little while.
constexpr milliseconds kHungUpRetry{500};
constexpr milliseconds kRetryPause{20};

std::unique_ptr<NetworkPort> start_port(std::unique_ptr<Socket> socket, NetworkMode mode,
                                        microseconds round_trip, bool& hung_up) {
    hung_up = false;
    if (socket == nullptr) return nullptr;
    auto port = std::make_unique<NetworkPort>(std::move(socket), mode, round_trip);
    const auto started = port->start();
    if (started == NetworkPort::Start::ok) return port;
    hung_up = started == NetworkPort::Start::hung_up;
    port->close();
    return nullptr;
}

}  // namespace

std::unique_ptr<Port> open_network_port(std::unique_ptr<Socket> socket, NetworkMode mode,
                                        std::chrono::microseconds round_trip) {
    bool hung_up = false;
    return start_port(std::move(socket), mode, round_trip, hung_up);
}

std::unique_ptr<Port> open_network_port(const NetworkName& name) {
    const auto first = Clock::now();
    for (;;) {
        const auto started = Clock::now();
        auto socket = connect_tcp(name.host, name.port, kConnectLimit);
        if (socket == nullptr) return nullptr;  // nothing listens there: no use trying again
        const auto connect_time = duration_cast<microseconds>(Clock::now() - started);
        bool hung_up = false;
        auto port = start_port(std::move(socket), name.mode, connect_time, hung_up);
        if (port != nullptr) return port;
        if (!hung_up || Clock::now() - first + kRetryPause >= kHungUpRetry) return nullptr;
        std::this_thread::sleep_for(kRetryPause);
    }
}

}  // namespace tovi::link
