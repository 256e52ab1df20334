// A pseudo-terminal for the line server, and the stable symlink that can point at its slave.
#pragma once

#include <string>

namespace tovi::sim {

struct Pty {
    int master = -1;  // non-blocking: the server polls it
    int keeper = -1;  // our own slave descriptor, so the master never reads EIO between hosts
    std::string slave_path;
};

// Throws std::runtime_error when no pseudo-terminal can be had.
Pty open_pty();
void close_pty(Pty& pty);

enum class LinkResult { made, taken, failed };

// Points `link` at `target`. An existing link is replaced (in one rename) only when it is
// dangling, already points at `target`, or points at `ours` (this reader's slave before a
// hang-up); anything else is another reader's, or no link at all, and gives `taken`.
LinkResult relink(const std::string& link, const std::string& target, const std::string& ours = "");
// Removes `link` if it still points at `target`.
void unlink_if_ours(const std::string& link, const std::string& target);

// The wire time of one character at the host's current line settings, read from the master
// (which reports the slave's settings); 0 when the line is at rate 0.
long long host_char_nanoseconds(int master);
// Gives the calling thread the largest share of the processor, where the system allows it
// (root): a reader answers in real time, and a busy machine should delay it least. The nice
// level of this thread only; a real-time class could starve the machine if the thread spun.
void raise_thread_priority();

// The wire time of one 8N1 character (10 bits) at `baud`.
long long char_nanoseconds(int baud);

}  // namespace tovi::sim
