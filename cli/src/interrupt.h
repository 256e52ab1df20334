// Ctrl-C during a wait: while an InterruptWatch lives, SIGINT only raises a flag that the
// waiting loop looks at, so the tool can stop cleanly (port closed, card file saved). Built
// on std::signal alone, which POSIX and Windows both have.
#pragma once

namespace tovi::cli {

class InterruptWatch {
  public:
    InterruptWatch();   // takes over SIGINT
    ~InterruptWatch();  // gives back the handler there was before
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    bool requested() const;

  private:
    void (*previous_)(int);
};

// The exit status of a command stopped by Ctrl-C, as shells report it.
constexpr int kExitInterrupted = 130;

}  // namespace tovi::cli
