// The readers one workbench drives: one Workbench each (its own handle, worker thread, card
// state and log), numbered 1, 2, ... in the order given. A request names its reader with
// ?reader=N; without it, it goes to reader 1, so a page or script that knows of one reader
// works as before.
#pragma once

#include <memory>
#include <vector>

#include "connection.h"
#include "event_hub.h"
#include "http_types.h"
#include "workbench.h"

namespace tovi::cli::ui {

class WorkbenchSet {
  public:
    // One reader per entry of `readers` (at least one), opened at once, each on its own thread.
    WorkbenchSet(const std::vector<ConnectionOptions>& readers, EventHub& events);

    void handle(const ApiRequest& request, Reply reply);

  private:
    Json readers() const;

    std::vector<std::unique_ptr<Workbench>> workbenches_;
};

}  // namespace tovi::cli::ui
