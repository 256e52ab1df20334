// Opening a port and giving it the reader's line: queues, 8N1 at the rate asked for.
#pragma once

#include <memory>

#include "link/port.h"

namespace tovi::link {

enum class Setup { ok, open_failed, config_failed };

// Opens `name` exclusively into `port` and configures it. With config_failed the port stays
// open in `port`: the caller decides whether to keep it.
Setup open_and_configure(const char* name, int baud, std::unique_ptr<Port>& port);

}  // namespace tovi::link
