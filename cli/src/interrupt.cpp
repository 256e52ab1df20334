#include "interrupt.h"

#include <csignal>

namespace tovi::cli {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void on_interrupt(int) {
    g_interrupted = 1;
}

}  // namespace

InterruptWatch::InterruptWatch() {
    g_interrupted = 0;
    previous_ = std::signal(SIGINT, on_interrupt);
}

InterruptWatch::~InterruptWatch() {
    std::signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_);
}

bool InterruptWatch::requested() const {
    return g_interrupted != 0;
}

}  // namespace tovi::cli
