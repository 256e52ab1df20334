/*
 * Closes a reader's port, leaving the reader without one even if closing fails.
 */
#include "core/reader.h"

namespace tovi::core {

bool close_port(Reader& reader) {
    std::unique_ptr<link::Port> port = reader.take_port();
    if (port == nullptr) return true;
    port->purge();
    return port->close();
}

}  // namespace tovi::core
