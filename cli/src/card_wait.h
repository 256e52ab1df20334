// --wait: asks for a card again and again until one answers, with a spinner and Ctrl-C.
#pragma once

#include "card_session.h"
#include "output.h"

namespace tovi::cli {

// A card selected into `session`. Throws Refused when the reader is gone, Interrupted at
// Ctrl-C.
void wait_for_card(CardSession& session, const Output& out);

class Interrupted : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace tovi::cli
