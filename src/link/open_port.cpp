// The one place a port name picks its backend.
#include "link/network_name.h"
#include "link/network_port.h"
#include "link/port.h"

namespace tovi::link {

std::unique_ptr<Port> open_port(const char* name) {
    if (!has_network_prefix(name)) return open_device_port(name);
    const auto network = parse_network_name(name);
    if (!network) return nullptr;  // a malformed network name is no port of any kind
    return open_network_port(*network);
}

}  // namespace tovi::link
