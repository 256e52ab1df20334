// Raw transfers on a reader's port, for hosts that speak to the reader themselves.
#include <chrono>
#include <string>

#include "core/api_rules.h"
#include "link/transfer.h"

using tovi::core::Reader;
using tovi::core::run_locked;

namespace {

void trace_raw(const Reader& reader, int direction, const unsigned char* bytes, int count) {
    const tovi::core::TraceHook& trace = reader.trace();
    // Without a hook the copy below is skipped.
    if (trace.fn == nullptr) return;
    // The trace gets the bytes followed by a NUL, like every other frame it is shown.
    std::string text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The bytes live only until this call returns, so a callback that keeps them must copy. The
    // count leaves out the NUL. The time is in seconds on the steady clock, good for intervals but
    // not a date.
    trace.fn(trace.context, direction, text.c_str(), count,
             std::chrono::duration<double>(now).count());
}

}  // namespace

extern "C" TOVI_API int TOVI_CALL tovi_reader_read_raw(tovi_reader* reader, unsigned char* buffer,
                                                       int count, int timeout, int* length) {
    if (reader == nullptr || length == nullptr || count < 0 || timeout < 0 ||
        (buffer == nullptr && count > 0))
        return TOVI_E_ARGUMENT;
    *length = 0;
    return run_locked(reader, [&](Reader& r) {
        const int got = tovi::link::timed_read(r.port(), buffer, count, timeout);
        // Tested before got is used as a count. On failure length stays 0 and nothing is traced.
        if (got == tovi::link::kTransferFailed) return TOVI_E_IO;
        *length = got;
        trace_raw(r, TOVI_TRACE_RAW_READ, buffer, got);
        return TOVI_OK;
    });
}

extern "C" TOVI_API int TOVI_CALL tovi_reader_write_raw(tovi_reader* reader,
                                                        const unsigned char* buffer, int count,
                                                        int timeout, int* length) {
    if (reader == nullptr || length == nullptr || count < 0 || timeout < 0 ||
        (buffer == nullptr && count > 0))
        return TOVI_E_ARGUMENT;
    *length = 0;
    return run_locked(reader, [&](Reader& r) {
        // Traced before the write, so the trace shows the bytes asked for even if the port takes
        // fewer or fails.
        trace_raw(r, TOVI_TRACE_RAW_WRITE, buffer, count);
        const int put = tovi::link::purge_and_write(r.port(), buffer, count, timeout);
        if (put == tovi::link::kTransferFailed) return TOVI_E_IO;
        *length = put;
        // A short write is an error that still reports its progress: 6 of 10 bytes gives length 6
        // and TOVI_E_SEND.
        return put == count ? TOVI_OK : TOVI_E_SEND;
    });
}
