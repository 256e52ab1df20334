// The four classic port exports over the default reader.
#include "compat/default_reader.h"
#include "link/port_setup.h"
#include "link/transfer.h"

using tovi::compat::run_on_default;
using tovi::core::Reader;

extern "C" {

TOVI_API int TOVI_CALL OpenComm(const char* port, int baud) {
    return run_on_default([&](Reader& reader) {
        // The old port goes first and its close result is ignored, so a failed open leaves the
        // reader without the port it had before.
        tovi::core::close_port(reader);
        std::unique_ptr<tovi::link::Port> opened;
        const auto setup = tovi::link::open_and_configure(port, baud, opened);
        // A port whose configuration failed stays open until CloseComm().
        reader.set_port(std::move(opened));
        switch (setup) {
            case tovi::link::Setup::ok:
                return TOVI_OPEN_OK;
            case tovi::link::Setup::open_failed:
                return TOVI_OPEN_FAILED;
            case tovi::link::Setup::config_failed:
                // Leaves the switch for the return below it, which also gives the lambda a value
                // on every path.
                break;
        }
        return TOVI_OPEN_CONFIG_FAILED;
    });
}

TOVI_API int TOVI_CALL CloseComm(void) {
    return run_on_default([](Reader& reader) {
        // Check and close share one hold of the lock, so of two racing callers the second finds
        // null once the first has closed the port.
        if (reader.port() == nullptr) return TOVI_CLOSE_NOT_OPEN;
        return tovi::core::close_port(reader) ? TOVI_CLOSE_OK : TOVI_CLOSE_FAILED;
    });
}

// Returns timed_read's number as it is, a byte count or kTransferFailed, without passing it
// through classic_result.
TOVI_API int TOVI_CALL Read_Comm(char* buffer, int count, int timeout) {
    return run_on_default([&](Reader& reader) {
        return tovi::link::timed_read(reader.port(), buffer, count, timeout);
    });
}

TOVI_API int TOVI_CALL Write_Comm(const char* buffer, int count, int timeout) {
    return run_on_default([&](Reader& reader) {
        return tovi::link::purge_and_write(reader.port(), buffer, count, timeout);
    });
}

}  // extern "C"
