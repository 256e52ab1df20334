#include "card_wait.h"

#include <chrono>
#include <thread>

#include "failure.h"
#include "interrupt.h"
#include "progress.h"

namespace tovi::cli {
namespace {

// Often enough to feel immediate when a card is laid down, rarely enough to leave the line
// mostly quiet.
constexpr auto kPollInterval = std::chrono::milliseconds(200);
constexpr auto kInterruptCheck = std::chrono::milliseconds(20);

}  // namespace

void wait_for_card(CardSession& session, const Output& out) {
    InterruptWatch interrupt;
    out.note("waiting for a card on the reader (Ctrl-C stops)");
    Progress spinner("waiting for a card");
    for (;;) {
        try {
            session.select();
            return;
        } catch (const Refused& e) {
            if (link_failed(e.code())) throw;
        }
        for (auto slept = std::chrono::milliseconds(0); slept < kPollInterval;
             slept += kInterruptCheck) {
            if (interrupt.requested()) throw Interrupted("stopped waiting: no card came");
            std::this_thread::sleep_for(kInterruptCheck);
        }
        spinner.spin("");
    }
}

}  // namespace tovi::cli
