// The operating-system effects the library relies on, one method per Windows serial
// operation. Each reports success or failure as the Windows call does; comm.cpp runs the
// port algorithms over this interface, and the build picks one backend.
#pragma once

#include <cstdint>
#include <memory>

namespace tovi::link {

// The four line settings that OpenComm changes; everything else the backend keeps as it read
// it (hardware flow control, handshake lines, special characters). Software flow control is
// what a Windows port has unless a program set it up: off, which the POSIX backend makes so.
struct LineSettings {
    std::uint32_t baud_rate = 0;
    std::uint8_t byte_size = 8;
    std::uint8_t parity = 0;     // 0 = none
    std::uint8_t stop_bits = 0;  // 0 = one stop bit
};

// COMMTIMEOUTS, in milliseconds.
struct Timeouts {
    std::uint32_t read_interval = 0;
    std::uint32_t read_total_multiplier = 0;
    std::uint32_t read_total_constant = 0;
    std::uint32_t write_total_multiplier = 0;
    std::uint32_t write_total_constant = 0;
};

class Port {
  public:
    virtual ~Port() = default;
    virtual bool setup_queues(std::uint32_t input_size, std::uint32_t output_size) = 0;
    // Reads the settings; the backend keeps the full native state for the next apply.
    virtual bool get_line_settings(LineSettings& settings) = 0;
    // Applies the four fields over the native state last read, with byte-altering options off.
    virtual bool set_line_settings(const LineSettings& settings) = 0;
    virtual bool get_timeouts(Timeouts& timeouts) = 0;
    virtual bool set_timeouts(const Timeouts& timeouts) = 0;
    // Discards both queues (PURGE_TXCLEAR | PURGE_RXCLEAR): what was received and not read,
    // and what the driver still holds to send. Bytes a finished write has handed on stay.
    virtual bool purge() = 0;
    // Synchronous transfers bounded by the applied time-outs; a time-out is not a failure.
    virtual bool read(void* buffer, std::uint32_t count, std::uint32_t& transferred) = 0;
    virtual bool write(const void* buffer, std::uint32_t count, std::uint32_t& transferred) = 0;
    // CloseHandle: true on success. The object is destroyed afterwards either way.
    virtual bool close() = 0;
};

// CreateFileA(name, read/write, exclusive, OPEN_EXISTING): nullptr stands for
// INVALID_HANDLE_VALUE (absent, busy or refused). Names with a network prefix (tcp://,
// rfc2217://) reach a reader over TCP; every other name is a device of this system.
std::unique_ptr<Port> open_port(const char* name);
// The serial device backend alone.
std::unique_ptr<Port> open_device_port(const char* name);

}  // namespace tovi::link
