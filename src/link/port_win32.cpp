// Windows serial backend: each Port method is the one kernel32 call it is named after.
#include <windows.h>

#include "link/port.h"

namespace tovi::link {
namespace {

class Win32Port final : public Port {
  public:
    explicit Win32Port(HANDLE handle) : handle_(handle) {}
    ~Win32Port() override {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }

    bool setup_queues(std::uint32_t input_size, std::uint32_t output_size) override {
        return SetupComm(handle_, input_size, output_size) != FALSE;
    }

    bool get_line_settings(LineSettings& settings) override {
        native_ = DCB{};
        native_.DCBlength = sizeof(DCB);
        if (GetCommState(handle_, &native_) == FALSE) return false;
        settings.baud_rate = native_.BaudRate;
        settings.byte_size = native_.ByteSize;
        settings.parity = native_.Parity;
        settings.stop_bits = native_.StopBits;
        return true;
    }

    bool set_line_settings(const LineSettings& settings) override {
        DCB wanted = native_;
        wanted.BaudRate = settings.baud_rate;
        wanted.ByteSize = settings.byte_size;
        wanted.Parity = settings.parity;
        wanted.StopBits = settings.stop_bits;
        // Frames need every byte unchanged: no NUL stripping, no error-character replacement.
        // Windows drivers only support binary mode; flow control stays as the port had it.
        wanted.fBinary = TRUE;
        wanted.fNull = FALSE;
        wanted.fErrorChar = FALSE;
        return SetCommState(handle_, &wanted) != FALSE;
    }

    bool get_timeouts(Timeouts& timeouts) override {
        COMMTIMEOUTS native{};
        if (GetCommTimeouts(handle_, &native) == FALSE) return false;
        timeouts.read_interval = native.ReadIntervalTimeout;
        timeouts.read_total_multiplier = native.ReadTotalTimeoutMultiplier;
        timeouts.read_total_constant = native.ReadTotalTimeoutConstant;
        timeouts.write_total_multiplier = native.WriteTotalTimeoutMultiplier;
        timeouts.write_total_constant = native.WriteTotalTimeoutConstant;
        return true;
    }

    bool set_timeouts(const Timeouts& timeouts) override {
        COMMTIMEOUTS native{};
        native.ReadIntervalTimeout = timeouts.read_interval;
        native.ReadTotalTimeoutMultiplier = timeouts.read_total_multiplier;
        native.ReadTotalTimeoutConstant = timeouts.read_total_constant;
        native.WriteTotalTimeoutMultiplier = timeouts.write_total_multiplier;
        native.WriteTotalTimeoutConstant = timeouts.write_total_constant;
        return SetCommTimeouts(handle_, &native) != FALSE;
    }

    // Output is purged only when the driver still holds some. A finished write has handed its
    // bytes on, and an output purge can throw those away too where they have not reached the
    // reader yet (Wine's on a pseudo-terminal does): the frame of a command whose reply is not
    // read, followed at once by the next request or by CloseComm, would be lost.
    bool purge() override {
        DWORD errors = 0;
        COMSTAT status{};
        const bool pending_output =
            ClearCommError(handle_, &errors, &status) == FALSE || status.cbOutQue > 0;
        const DWORD what = pending_output ? PURGE_TXCLEAR | PURGE_RXCLEAR : PURGE_RXCLEAR;
        return PurgeComm(handle_, what) != FALSE;
    }

    bool read(void* buffer, std::uint32_t count, std::uint32_t& transferred) override {
        DWORD got = 0;
        const BOOL ok = ReadFile(handle_, buffer, count, &got, nullptr);
        transferred = got;
        return ok != FALSE;
    }

    bool write(const void* buffer, std::uint32_t count, std::uint32_t& transferred) override {
        DWORD put = 0;
        const BOOL ok = WriteFile(handle_, buffer, count, &put, nullptr);
        transferred = put;
        return ok != FALSE;
    }

    bool close() override {
        const BOOL closed = CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return closed != FALSE;
    }

  private:
    HANDLE handle_;
    DCB native_{};
};

}  // namespace

std::unique_ptr<Port> open_device_port(const char* name) {
    const HANDLE handle =
        CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32Port>(handle);
}

}  // namespace tovi::link

// The loader's entry point. The library holds nothing to set up or tear down, and a port
// still open at unload stays open: the host closes it.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
