#include "tovi_sim/line_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "frame_splitter.h"
#include "pty.h"
#include "reply_pieces.h"
#include "reply_shaper.h"

namespace tovi::sim {
namespace {

using Clock = std::chrono::steady_clock;
using Nanos = std::chrono::nanoseconds;

// The longest that a request's own wire time holds its reply back. A real port's write returns
// once the bytes are out, and the host's reply window opens then; a pseudo-terminal's write
// returns at once, so a long request at a low rate (63 characters at 9600 baud take 66 ms)
// would otherwise use up the host's 56 ms window for the reply's first characters.
constexpr auto kLongestRequestWire = std::chrono::milliseconds(30);

// A partial frame older than this was abandoned by its host.
constexpr auto kStaleFrame = std::chrono::milliseconds(200);
constexpr std::size_t kChunk = 256;

// A reply on its way, and when its characters may go out.
struct Outgoing {
    std::string bytes;
    std::size_t sent = 0;
    ReplyPieces pieces;

    bool done() const { return !pieces.endless && sent >= bytes.size(); }
    char at(std::size_t index) const {
        return index < bytes.size() ? bytes[index] : endless_filler(index - bytes.size());
    }
};

// A request that came while a reply is going out ends that reply: look before every write,
// so that nothing of the old reply follows the host's purge for the new request.
bool input_waiting(int master) {
    pollfd fd{master, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN);
}

timespec to_timespec(Nanos wait) {
    const auto count = std::max<long long>(wait.count(), 0);
    return timespec{static_cast<time_t>(count / 1000000000LL),
                    static_cast<long>(count % 1000000000LL)};
}

}  // namespace

struct LineServer::Impl {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    ReaderModel model;
    LineServerOptions options;
    LineFaults faults;
    std::mt19937 noise{1};
    std::vector<std::string> requests;
    bool busy = false;  // a request taken whose reply is not yet out
    Pty pty;
    bool hang_up_requested = false;
    bool hung = false;
    bool stopping = false;
    bool running = false;  // the server thread has taken its priority and serves
    int wake[2] = {-1, -1};
    std::thread thread;

    // Server-thread state.
    FrameSplitter splitter;
    Clock::time_point last_input;
    Clock::time_point input_free;  // when the host's bytes so far have all crossed the wire
    std::optional<Outgoing> outgoing;
    bool blocked_output = false;

    void poke() const {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(wake[1], &byte, 1);
    }

    // Under the lock: the pacing may change at any time.
    Nanos char_time_locked(int master) const {
        switch (options.pacing) {
            case Pacing::unpaced:
                return Nanos(0);
            case Pacing::fixed_rate:
                return Nanos(char_nanoseconds(options.baud));
            case Pacing::host_rate:
                break;
        }
        return Nanos(host_char_nanoseconds(master));
    }

    void close_line_locked() {
        close_pty(pty);
        hung = true;
        hang_up_requested = false;
        outgoing.reset();
        splitter.reset();
        busy = false;
        changed.notify_all();
    }

    void run();
    void take_input(int master, Clock::time_point now);
    bool answer(const std::string& frame, Clock::time_point arrived, Nanos per_char);
    void send_due(int master, Clock::time_point now);
};

void LineServer::Impl::run() {
    raise_thread_priority();
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = true;
        changed.notify_all();
    }
    for (;;) {
        int master;
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (stopping) return;
            if (hang_up_requested) close_line_locked();
            master = pty.master;
        }
        pollfd fds[2] = {{wake[0], POLLIN, 0}, {master, POLLIN, 0}};
        const nfds_t count = master >= 0 ? 2 : 1;
        timespec wait{};
        const timespec* timeout = nullptr;
        if (master >= 0 && outgoing) {
            if (blocked_output) {
                fds[1].events |= POLLOUT;
            } else {
                wait = to_timespec(outgoing->pieces.piece_due(outgoing->sent) - Clock::now());
                timeout = &wait;
            }
        }
        const int ready = ::ppoll(fds, count, timeout, nullptr);
        if (ready < 0 && errno != EINTR) return;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (master < 0) continue;
        if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(fds[1].revents & POLLIN)) {
            // Nothing can come from this line any more; waiting on it would spin.
            std::lock_guard<std::mutex> lock(mutex);
            close_line_locked();
            continue;
        }
        if (fds[1].revents & POLLOUT) blocked_output = false;
        const auto now = Clock::now();
        if (fds[1].revents & POLLIN) take_input(master, now);
        if (outgoing && !blocked_output && !input_waiting(master)) {
            send_due(master, Clock::now());
        }
    }
}

void LineServer::Impl::take_input(int master, Clock::time_point now) {
    char chunk[kChunk];
    const ssize_t got = ::read(master, chunk, sizeof chunk);
    if (got <= 0) return;
    // The host speaks again: whatever is still going out for it, its purge would drop.
    outgoing.reset();
    blocked_output = false;
    if (splitter.in_frame() && now - last_input > kStaleFrame) splitter.reset();
    last_input = now;
    Nanos per_char;
    {
        std::lock_guard<std::mutex> lock(mutex);
        per_char = char_time_locked(master);
    }
    input_free = std::max(input_free, now);
    const auto latest = now + kLongestRequestWire;
    for (ssize_t i = 0; i < got; ++i) {
        input_free =
            std::min<Clock::time_point>(input_free + per_char, std::max(latest, input_free));
        if (auto frame = splitter.push(chunk[i])) {
            if (!answer(*frame, input_free, per_char)) return;
        }
    }
}

// False when the request made the device go away.
bool LineServer::Impl::answer(const std::string& frame, Clock::time_point arrived, Nanos per_char) {
    std::optional<std::string> reply;
    Outgoing out;
    std::function<void(const TraceEntry&)> trace;
    {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(frame);
        if (faults.hang_up_on_request) {
            faults.hang_up_on_request = false;
            close_line_locked();
            return false;
        }
        reply = model.handle(frame);
        trace = options.trace;
        if (reply && !faults.silent) {
            ShapedReply shaped = shape_reply(*reply, faults, noise);
            out.bytes = std::move(shaped.bytes);
            out.pieces.size = out.bytes.size();
            out.pieces.endless = shaped.endless;
            out.pieces.interval = per_char + faults.slow_chars;
            out.pieces.piece =
                ReplyPieces::piece_for(out.pieces.interval, faults.slow_chars.count() > 0);
            out.pieces.start = arrived + options.latency + faults.late_prefix;
        }
        if (reply && faults.replies > 0 && --faults.replies == 0) faults = LineFaults{};
        busy = !out.bytes.empty() || out.pieces.endless;
        changed.notify_all();
    }
    if (trace) {
        trace(TraceEntry{true, frame});
        if (reply) trace(TraceEntry{false, *reply});
    }
    if (!out.bytes.empty() || out.pieces.endless) outgoing = std::move(out);
    return true;
}

void LineServer::Impl::send_due(int master, Clock::time_point now) {
    Outgoing& out = *outgoing;
    char chunk[kChunk];
    std::size_t count = 0;
    const std::size_t end = out.pieces.ready_end(out.sent, now, kChunk);
    while (out.sent + count < end) {
        chunk[count] = out.at(out.sent + count);
        ++count;
    }
    if (count == 0) return;
    const ssize_t written = ::write(master, chunk, count);
    if (written < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) blocked_output = true;
        return;
    }
    out.sent += static_cast<std::size_t>(written);
    if (static_cast<std::size_t>(written) < count) blocked_output = true;
    const bool reply_out = out.sent >= out.bytes.size();
    if (reply_out) {
        std::lock_guard<std::mutex> lock(mutex);
        if (busy) {
            busy = false;
            changed.notify_all();
        }
    }
    if (out.done()) outgoing.reset();
}

LineServer::LineServer(ReaderModel model, LineServerOptions options)
    : impl_(std::make_unique<Impl>()) {
    impl_->model = std::move(model);
    impl_->options = std::move(options);
    impl_->pty = open_pty();
    if (::pipe2(impl_->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        close_pty(impl_->pty);
        throw std::runtime_error("tovi-sim: no pipe");
    }
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
    // A new thread runs at its creator's priority until its first turn, and on a busy machine
    // that turn can come later than a host's reply window: the built-in reader's first request
    // follows at once, and a host of tovi-sim starts once the link is there. Waiting here keeps
    // that first turn out of every exchange.
    {
        std::unique_lock<std::mutex> lock(impl_->mutex);
        impl_->changed.wait(lock, [impl = impl_.get()] { return impl->running; });
    }
    // The link comes last: a host that waits for it to appear finds the reader serving.
    if (impl_->options.symlink.empty()) return;
    const LinkResult linked = relink(impl_->options.symlink, impl_->pty.slave_path);
    if (linked == LinkResult::made) return;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->poke();
    impl_->thread.join();
    close_pty(impl_->pty);
    ::close(impl_->wake[0]);
    ::close(impl_->wake[1]);
    throw std::runtime_error(
        linked == LinkResult::taken
            ? "tovi-sim: " + impl_->options.symlink +
                  " is in use: it is no link, or one to a terminal that is there "
                  "(another reader's?); not replacing it (remove it if nothing uses it)"
            : "tovi-sim: cannot make the link " + impl_->options.symlink);
}

LineServer::~LineServer() {
    stop();
}

void LineServer::stop() {
    if (!impl_ || impl_->wake[1] < 0) return;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->poke();
    if (impl_->thread.joinable()) impl_->thread.join();
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->options.symlink.empty()) {
        unlink_if_ours(impl_->options.symlink, impl_->pty.slave_path);
    }
    close_pty(impl_->pty);
    ::close(impl_->wake[0]);
    ::close(impl_->wake[1]);
    impl_->wake[0] = impl_->wake[1] = -1;
    impl_->busy = false;
    impl_->changed.notify_all();
}

std::string LineServer::path() const {
    return impl_->options.symlink.empty() ? slave_path() : impl_->options.symlink;
}

std::string LineServer::slave_path() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->pty.slave_path;
}

const std::string& LineServer::symlink() const {
    return impl_->options.symlink;
}

void LineServer::set_faults(const LineFaults& faults) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults = faults;
    impl_->noise.seed(faults.noise_seed);
}

LineFaults LineServer::faults() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->faults;
}

void LineServer::set_latency(std::chrono::microseconds latency) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->options.latency = latency;
}

void LineServer::set_pacing(Pacing pacing, int baud) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->options.pacing = pacing;
    impl_->options.baud = baud;
}

std::vector<std::string> LineServer::requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests;
}

void LineServer::clear_requests() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->requests.clear();
}

bool LineServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->changed.wait_for(lock, limit,
                                   [&] { return impl_->requests.size() >= count && !impl_->busy; });
}

std::vector<Event> LineServer::events() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->model.events();
}

bool LineServer::wait_for_events(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->changed.wait_for(lock, limit,
                                   [&] { return impl_->model.events().size() >= count; });
}

bool LineServer::queue_pin(const std::string& pin) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->model.queue_pin(pin);
}

void LineServer::insert_card(Card card) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->model.insert_card(std::move(card));
}

std::optional<Card> LineServer::remove_card() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->model.remove_card();
}

std::optional<Card> LineServer::card() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const Card* card = impl_->model.card();
    if (card == nullptr) return std::nullopt;
    return *card;
}

void LineServer::with_model(const std::function<void(ReaderModel&)>& action) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    action(impl_->model);
    impl_->changed.notify_all();
}

ReaderModel LineServer::model() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->model;
}

void LineServer::hang_up() {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    if (impl_->hung || impl_->wake[1] < 0) return;
    impl_->hang_up_requested = true;
    impl_->poke();
    impl_->changed.wait(lock, [&] { return impl_->hung; });
}

bool LineServer::hung_up() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->hung;
}

void LineServer::reconnect() {
    hang_up();
    Pty fresh = open_pty();
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const std::string former = impl_->pty.slave_path;
    impl_->pty = std::move(fresh);
    impl_->hung = false;
    // Our own link moves on; one that another reader took meanwhile stays its.
    if (!impl_->options.symlink.empty()) {
        relink(impl_->options.symlink, impl_->pty.slave_path, former);
    }
    impl_->poke();
}

}  // namespace tovi::sim
