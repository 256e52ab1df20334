/*
 * Plays the far end of a serial line on a pseudo-terminal, for tests that open the slave by its
 * path. A thread of its own reads the master, records the bytes, cuts them into frames at ETX and,
 * for each frame, takes the next queued answer and writes its steps after their delays. Answers
 * are used in the order queued, so a test queues one before the request it belongs to. The mutex
 * guards the recording, the queue and the flags, and the condition variable wakes the waiting
 * calls when they change.
 */
#include "scripted_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace tovi::test {
namespace {

constexpr char kEtx = 0x03;

std::string hex_byte(std::uint8_t value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

// The master is non-blocking, so a full buffer gives EAGAIN; the loop then waits for room and goes
// on from the byte it had reached. On any other error the rest is dropped without a report.
void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd entry{fd, POLLOUT, 0};
            ::poll(&entry, 1, 100);
        } else {
            return;
        }
    }
}

}  // namespace

std::string reply_frame(std::uint8_t status, const std::string& data_hex) {
    // LEN counts bytes, not digits: status 0 with data "0004" gives "60", "00", "02", "0004" and
    // ETX.
    return "60" + hex_byte(status) + hex_byte(static_cast<std::uint8_t>(data_hex.size() / 2)) +
           data_hex + kEtx;
}

Answer reply(std::uint8_t status, const std::string& data_hex) {
    return {Step{std::chrono::milliseconds(0), reply_frame(status, data_hex)}};
}

Answer slowly(const std::string& text, std::chrono::milliseconds gap) {
    Answer steps;
    // The gap comes before every character, the first included, so three characters at 10 ms take
    // about 30 ms.
    for (char c : text) steps.push_back(Step{gap, std::string(1, c)});
    return steps;
}

std::string frame(const std::string& body) {
    std::string result = "60";
    for (char c : body) {
        // Blanks are dropped, so a test can write a body in readable groups.
        if (c != ' ') result += c;
    }
    return result + kEtx;
}

ScriptedPeer::ScriptedPeer(LineStart start) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("no pty name");
    path_ = name;
    // The peer keeps the slave open itself: with no slave open, poll on the master would report a
    // hang-up. It also gives wait_readable a descriptor on the host's side of the line.
    keeper_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (keeper_ < 0) throw std::runtime_error("cannot open pty slave");
    // Start raw, as a serial line does: no echo back into the recording. Kept as the kernel
    // made it, the line has software flow control on, which a real port may have too.
    if (start == LineStart::raw) {
        termios settings{};
        ::tcgetattr(keeper_, &settings);
        ::cfmakeraw(&settings);
        ::tcsetattr(keeper_, TCSANOW, &settings);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("no pipe");
    thread_ = std::thread([this] { run(); });
    // Its first turn comes at the test's priority, and a busy machine can hold it back past
    // the library's reply window: the test's first exchange follows at once.
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return running_; });
}

ScriptedPeer::~ScriptedPeer() {
    hang_up();
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void ScriptedPeer::hang_up() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The destructor calls this again after a test has done so; the flag keeps the thread from
        // being joined and the descriptors from being closed twice. The lock ends before the join,
        // because run takes the same mutex and could not finish otherwise.
        if (stopping_) return;
        stopping_ = true;
    }
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(wake_[1], &byte, 1);
    thread_.join();
    ::close(master_);
    ::close(keeper_);
}

void ScriptedPeer::answer(Answer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(std::move(answer));
}

void ScriptedPeer::send_now(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    write_all(master_, bytes);
}

bool ScriptedPeer::wait_readable(std::size_t count, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int queued = 0;
        // FIONREAD tells how many bytes wait on the slave side without taking them from the host
        // under test. Nothing signals their arrival, so the loop asks again every millisecond.
        if (::ioctl(keeper_, FIONREAD, &queued) != 0) return false;
        if (queued >= 0 && static_cast<std::size_t>(queued) >= count) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string ScriptedPeer::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::vector<std::string> ScriptedPeer::frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

bool ScriptedPeer::wait_for_frames(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return frames_.size() >= count; });
}

bool ScriptedPeer::wait_idle(std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // busy_ is set under the same lock that records the frame, so a test that first waits for the
    // frame cannot slip in before its answer counts as under way. Before any frame has come this
    // returns true at once.
    return changed_.wait_for(lock, limit, [&] { return !busy_; });
}

void ScriptedPeer::run() {
    // A reader answers in real time: where the system allows it (root), this thread gets the
    // largest share of the processor, so that a busy machine delays its answers least.
    [[maybe_unused]] const int ignored =
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), -20);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = true;
        changed_.notify_all();
    }
    using Clock = std::chrono::steady_clock;
    std::deque<Step> pending;  // steps of the answers under way, in order
    Clock::time_point next_step{};
    std::string partial;
    for (;;) {
        int wait_ms = -1;
        if (!pending.empty()) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(next_step - Clock::now());
            // Rounded up, so that 0.4 ms left becomes 1 and the loop does not spin on a zero
            // timeout. An overdue step gives 0, since poll takes a negative timeout as no limit.
            wait_ms = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
        }
        pollfd entries[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        ::poll(entries, 2, wait_ms);
        // A hang-up goes first and drops the steps still pending.
        if (entries[1].revents & POLLIN) return;
        if (entries[0].revents & POLLIN) {
            char chunk[256];
            const ssize_t n = ::read(master_, chunk, sizeof chunk);
            std::lock_guard<std::mutex> lock(mutex_);
            // A failed read gives -1 and the loop does nothing. One read may hold several frames
            // or part of one; partial carries the part over to the next read.
            for (ssize_t i = 0; i < n; ++i) {
                received_ += chunk[i];
                partial += chunk[i];
                if (chunk[i] != kEtx) continue;
                frames_.push_back(partial);
                partial.clear();
                // With nothing queued the answer stays empty: the frame is recorded, and the host
                // gets silence.
                Answer answer;
                if (!answers_.empty()) {
                    answer = std::move(answers_.front());
                    answers_.pop_front();
                }
                // The delay starts now only if no answer is under way; otherwise the new steps
                // queue behind the old ones, and their delays count from the step before.
                if (pending.empty() && !answer.empty()) next_step = Clock::now() + answer[0].delay;
                for (auto& step : answer) pending.push_back(std::move(step));
                busy_ = !pending.empty();
            }
            changed_.notify_all();
        }
        while (!pending.empty() && Clock::now() >= next_step) {
            write_all(master_, pending.front().bytes);
            pending.pop_front();
            // Each delay runs from the writing of the step before it, so a late step pushes back
            // the rest and the gaps do not shrink.
            if (!pending.empty()) next_step = Clock::now() + pending.front().delay;
        }
        if (pending.empty()) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (busy_) {
                busy_ = false;
                changed_.notify_all();
            }
        }
    }
}

}  // namespace tovi::test
