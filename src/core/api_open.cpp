// Opening and closing a reader handle, and its trace.
#include <new>

#include "core/api_rules.h"
#include "link/port_setup.h"

using tovi::core::Reader;

extern "C" TOVI_API int TOVI_CALL tovi_reader_open(const char* port, int baud,
                                                   tovi_reader** reader) {
    // Tested on its own first, because the next line writes through it; from there on every
    // failure leaves the caller a null handle.
    if (reader == nullptr) return TOVI_E_ARGUMENT;
    *reader = nullptr;
    if (port == nullptr) return TOVI_E_ARGUMENT;
    // Exceptions must not cross into C callers, so running out of memory becomes a result.
    try {
        std::unique_ptr<tovi::link::Port> opened;
        switch (tovi::link::open_and_configure(port, baud, opened)) {
            case tovi::link::Setup::open_failed:
                return TOVI_E_PORT;
            case tovi::link::Setup::config_failed:
                // No handle is returned on this path, so the caller could not close the port
                // later.
                opened->close();
                return TOVI_E_PORT_CONFIG;
            case tovi::link::Setup::ok:
                break;
        }
        *reader = new tovi_reader(std::move(opened));
        return TOVI_OK;
    } catch (const std::bad_alloc&) {
        return TOVI_E_MEMORY;
    }
}

extern "C" TOVI_API int TOVI_CALL tovi_reader_close(tovi_reader* reader) {
    if (reader == nullptr) return TOVI_E_ARGUMENT;
    bool closed = false;
    {
        // A call still running on another thread ends before the port goes.
        std::lock_guard<std::mutex> hold(reader->lock());
        closed = tovi::core::close_port(*reader);
    }
    // Outside the inner block, since the lock lives in the reader and must be released before it
    // is destroyed. The handle is gone even when TOVI_E_CLOSE is returned.
    delete reader;
    return closed ? TOVI_OK : TOVI_E_CLOSE;
}

extern "C" TOVI_API int TOVI_CALL tovi_reader_set_trace(tovi_reader* reader, tovi_trace_fn trace,
                                                        void* context) {
    return tovi::core::run_locked(reader, [&](Reader& r) {
        r.set_trace({trace, context});
        return TOVI_OK;
    });
}
