// One reader: everything the library keeps for it. Nothing else in the library holds state,
// except the compatibility layer's default reader, which is one of these.
#pragma once

#include <memory>
#include <mutex>

#include "link/port.h"
#include "tovi.h"

namespace tovi::core {

// Where a reader's frames go while a trace is set; fn is null while it is off.
struct TraceHook {
    tovi_trace_fn fn = nullptr;
    void* context = nullptr;
};

class Reader {
  public:
    Reader() = default;
    explicit Reader(std::unique_ptr<link::Port> port) : port_(std::move(port)) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Held for one whole call: from the purge before its first request to the end of its last
    // reply. Every function below and in the core's command headers expects it held.
    std::mutex& lock() { return lock_; }

    // Null while no port is open: every transfer then fails, as on an invalid handle.
    link::Port* port() const { return port_.get(); }
    void set_port(std::unique_ptr<link::Port> port) { port_ = std::move(port); }
    std::unique_ptr<link::Port> take_port() { return std::move(port_); }

    const TraceHook& trace() const { return trace_; }
    void set_trace(TraceHook hook) { trace_ = hook; }

  private:
    std::mutex lock_;
    std::unique_ptr<link::Port> port_;
    TraceHook trace_;
};

// Purges and closes the port, if any, and forgets it: true when there was none or it closed.
bool close_port(Reader& reader);

}  // namespace tovi::core

// The public handle is the reader itself.
struct tovi_reader : tovi::core::Reader {
    using tovi::core::Reader::Reader;
};
