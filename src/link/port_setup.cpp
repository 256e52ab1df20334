/*
 * Brings a port up in a fixed order, stopping at the first step that fails.
 */
#include "link/port_setup.h"

#include <cstdint>

namespace tovi::link {
namespace {

constexpr std::uint32_t kQueueSize = 4096;

}  // namespace

Setup open_and_configure(const char* name, int baud, std::unique_ptr<Port>& port) {
    // The old port in `port` is destroyed only after this open, so it still holds its device.
    port = open_port(name);
    if (port == nullptr) return Setup::open_failed;
    if (!port->setup_queues(kQueueSize, kQueueSize)) return Setup::config_failed;
    LineSettings settings;
    // Must precede the apply, which builds on the native state read here.
    if (!port->get_line_settings(settings)) return Setup::config_failed;
    settings.baud_rate = static_cast<std::uint32_t>(baud);
    settings.byte_size = 8;
    settings.parity = 0;
    settings.stop_bits = 0;
    return port->set_line_settings(settings) ? Setup::ok : Setup::config_failed;
}

}  // namespace tovi::link
