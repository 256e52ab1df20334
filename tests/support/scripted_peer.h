// A scripted reader on a pseudo-terminal: records every byte the library writes and answers
// each request frame exactly as told, with delays, silence, wrong prefixes or cut replies.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovi::test {

// One piece of an answer: wait `delay`, then write `bytes`.
struct Step {
    std::chrono::milliseconds delay{0};
    std::string bytes;
};
using Answer = std::vector<Step>;

// "60" + status + LEN + data hex + ETX, as a well-formed reader reply.
std::string reply_frame(std::uint8_t status, const std::string& data_hex);
// The same reply as one immediate step.
Answer reply(std::uint8_t status, const std::string& data_hex = "");
// Writes `text` one character at a time, `gap` apart.
Answer slowly(const std::string& text, std::chrono::milliseconds gap);
// A request frame as the library should write it: "60" + body + ETX.
std::string frame(const std::string& body);

// How the pseudo-terminal's line settings start before the library opens it.
enum class LineStart {
    raw,             // cfmakeraw, as a serial line and the virtual reader have it
    kernel_defaults  // as the kernel makes a terminal: IXON, ICRNL, ECHO, ICANON on
};

class ScriptedPeer {
  public:
    explicit ScriptedPeer(LineStart start = LineStart::raw);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // The device path to hand to OpenComm.
    const std::string& path() const { return path_; }

    // Queues the answer to the next request frame (one ending in ETX) not yet answered.
    // A frame with no queued answer gets silence.
    void answer(Answer answer);
    void answer_silence() { answer({}); }
    // Writes bytes towards the library at once, outside any exchange.
    void send_now(const std::string& bytes);
    // Waits (generously bounded) until at least `count` bytes sent to the library are in the
    // slave's input queue: a pseudo-terminal hands them over some time after the write.
    bool wait_readable(std::size_t count,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

    // Every byte the library wrote so far, and the complete request frames among them.
    std::string received() const;
    std::vector<std::string> frames() const;
    // Waits (generously bounded) until `count` frames have come; false on time-out.
    bool wait_for_frames(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
    // Waits until every queued answer has been written out.
    bool wait_idle(std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

    // The slave's line settings as the library left them.
    int descriptor_for_settings() const { return master_; }
    // Closes the master: the device goes away under the library.
    void hang_up();

  private:
    void run();

    int master_ = -1;
    int keeper_ = -1;  // our own slave descriptor, so the line never reads as hung up
    int wake_[2] = {-1, -1};
    std::string path_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string received_;
    std::vector<std::string> frames_;
    std::deque<Answer> answers_;
    std::size_t answered_ = 0;
    bool busy_ = false;
    bool stopping_ = false;
    bool running_ = false;  // the thread has taken its priority and serves
    std::thread thread_;
};

}  // namespace tovi::test
