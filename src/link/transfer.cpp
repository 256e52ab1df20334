#include "link/transfer.h"

namespace tovi::link {
namespace {

constexpr std::uint32_t kReadInterval = 10;
constexpr std::uint32_t kPerByteMultiplier = 8;

}  // namespace

int timed_read(Port* port, void* buffer, int count, int timeout) {
    Timeouts timeouts;
    if (port == nullptr || !port->get_timeouts(timeouts)) return kTransferFailed;
    timeouts.read_interval = kReadInterval;
    timeouts.read_total_multiplier = kPerByteMultiplier;
    timeouts.read_total_constant = static_cast<std::uint32_t>(timeout);
    if (!port->set_timeouts(timeouts)) return kTransferFailed;
    std::uint32_t got = 0;
    // A negative count is no transfer the port can make; it fails like a refused ReadFile.
    if (count < 0 || !port->read(buffer, static_cast<std::uint32_t>(count), got))
        return kTransferFailed;
    return static_cast<int>(got);
}

int purge_and_write(Port* port, const void* buffer, int count, int timeout) {
    if (port == nullptr)
        return kTransferFailed;  // the purge on an invalid handle fails without effect
    port->purge();
    Timeouts timeouts;
    if (!port->get_timeouts(timeouts)) return kTransferFailed;
    timeouts.write_total_multiplier = kPerByteMultiplier;
    timeouts.write_total_constant = static_cast<std::uint32_t>(timeout);
    if (!port->set_timeouts(timeouts)) return kTransferFailed;
    std::uint32_t put = 0;
    if (count < 0 || !port->write(buffer, static_cast<std::uint32_t>(count), put))
        return kTransferFailed;
    return static_cast<int>(put);
}

}  // namespace tovi::link
