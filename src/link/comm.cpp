// The four port exports. They run the port algorithms step by step over the Port backend;
// the process-wide port lives here and nowhere else.
#include <cstdint>
#include <mutex>

#include "link/port.h"
#include "tovi.h"

namespace {

using tovi::link::Port;

constexpr std::uint32_t kQueueSize = 4096;
constexpr std::uint32_t kReadInterval = 10;
constexpr std::uint32_t kPerByteMultiplier = 8;

// Serialises the four functions, so that a host breaking the one-call-at-a-time rule gets
// garbled replies, never a port object freed under a transfer. Deliberately never
// destroyed: the library does not close a port left open when it is unloaded.
std::mutex& port_mutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
Port* g_port = nullptr;  // nullptr is INVALID_HANDLE_VALUE

void forget_port() {
    delete g_port;
    g_port = nullptr;
}

}  // namespace

extern "C" {

TOVI_API int TOVI_CALL OpenComm(const char* port, int baud) {
    std::lock_guard<std::mutex> lock(port_mutex());
    if (g_port != nullptr) {
        g_port->purge();
        g_port->close();
        forget_port();
    }
    g_port = tovi::link::open_port(port).release();
    if (g_port == nullptr) return TOVI_OPEN_FAILED;
    if (!g_port->setup_queues(kQueueSize, kQueueSize)) return TOVI_OPEN_CONFIG_FAILED;
    tovi::link::LineSettings settings;
    if (!g_port->get_line_settings(settings)) return TOVI_OPEN_CONFIG_FAILED;
    settings.baud_rate = static_cast<std::uint32_t>(baud);
    settings.byte_size = 8;
    settings.parity = 0;
    settings.stop_bits = 0;
    return g_port->set_line_settings(settings) ? TOVI_OPEN_OK : TOVI_OPEN_CONFIG_FAILED;
}

TOVI_API int TOVI_CALL CloseComm(void) {
    std::lock_guard<std::mutex> lock(port_mutex());
    if (g_port == nullptr) return TOVI_CLOSE_NOT_OPEN;
    g_port->purge();
    const bool closed = g_port->close();
    forget_port();
    return closed ? TOVI_CLOSE_OK : TOVI_CLOSE_FAILED;
}

TOVI_API int TOVI_CALL Read_Comm(char* buffer, int count, int timeout) {
    std::lock_guard<std::mutex> lock(port_mutex());
    tovi::link::Timeouts timeouts;
    if (g_port == nullptr || !g_port->get_timeouts(timeouts)) return TOVI_COMM_FAILED;
    timeouts.read_interval = kReadInterval;
    timeouts.read_total_multiplier = kPerByteMultiplier;
    timeouts.read_total_constant = static_cast<std::uint32_t>(timeout);
    if (!g_port->set_timeouts(timeouts)) return TOVI_COMM_FAILED;
    std::uint32_t got = 0;
    // A negative count is no transfer the port can make; it fails like a refused ReadFile.
    if (count < 0 || !g_port->read(buffer, static_cast<std::uint32_t>(count), got))
        return TOVI_COMM_FAILED;
    return static_cast<int>(got);
}

TOVI_API int TOVI_CALL Write_Comm(const char* buffer, int count, int timeout) {
    std::lock_guard<std::mutex> lock(port_mutex());
    if (g_port == nullptr)
        return TOVI_COMM_FAILED;  // the purge on an invalid handle fails without effect
    g_port->purge();
    tovi::link::Timeouts timeouts;
    if (!g_port->get_timeouts(timeouts)) return TOVI_COMM_FAILED;
    timeouts.write_total_multiplier = kPerByteMultiplier;
    timeouts.write_total_constant = static_cast<std::uint32_t>(timeout);
    if (!g_port->set_timeouts(timeouts)) return TOVI_COMM_FAILED;
    std::uint32_t put = 0;
    if (count < 0 || !g_port->write(buffer, static_cast<std::uint32_t>(count), put))
        return TOVI_COMM_FAILED;
    return static_cast<int>(put);
}

}  // extern "C"
