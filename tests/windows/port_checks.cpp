// The four port functions through kernel32: open, reopen, a missing port, close twice,
// time-outs that Windows applies, the purge before every write, a raw frame exchange, and
// frames whose reply is not read kept by the purges that follow them.
#include <windows.h>

#include <cstdio>
#include <string>

#include "host_groups.h"

namespace tovi::winhost {
namespace {

// The request for an idle card, mode 0x26, and an unknown command code 0x5A, both raw.
const std::string kRequestFrame = std::string("60410126") + '\x03';
const std::string kUnknownFrame = std::string("605A00") + '\x03';

int write_raw(const ToviBinding& dll, const std::string& frame) {
    return TOVI_FN(dll, Write_Comm)(frame.data(), static_cast<int>(frame.size()), 200);
}

// A one-byte EEPROM write, raw: what the reader keeps shows whether the frame reached it.
std::string eeprom_write_frame(int address, int value) {
    char frame[16] = {};
    std::snprintf(frame, sizeof frame, "605103%02X01%02X\x03", address, value);
    return frame;
}

// Reads until the line has been quiet for 300 ms: the answers to frames whose reply is not
// read, so that none of them is taken for the reply of the next request.
void drain(const ToviBinding& dll) {
    while (!read_raw(dll, 1, 300).empty()) {
    }
}

// The EEPROM bytes from `address` on, as hex text, through tovi_readE2.
std::string eeprom_bytes(const ToviBinding& dll, int address, int count) {
    char data[61] = {};
    if (TOVI_FN(dll, tovi_readE2)(address, count, data) != TOVI_OK) return "(read failed)";
    return data;
}

std::string expected_bytes(int first_value, int count) {
    std::string hex;
    for (int i = 0; i < count; ++i) {
        char two[3] = {};
        std::snprintf(two, sizeof two, "%02X", first_value + i);
        hex += two;
    }
    return hex;
}

// Frames whose reply is not read, each followed at once by the next write or by CloseComm:
// the purge before a write and the one in CloseComm drop only what had not gone out yet, so
// every frame reaches the reader. Under Wine an output purge on the pseudo-terminal also drops
// what the reader has not read yet, so these showed lost frames before the purge left output
// alone that the driver no longer held.
void check_frames_kept(const ToviBinding& dll, const char* port, Checks& checks) {
    constexpr int kFrames = 24;
    const auto open = TOVI_FN(dll, OpenComm);
    const auto close = TOVI_FN(dll, CloseComm);
    checks.equal("OpenComm for the frames kept", open(port, 115200), TOVI_OPEN_OK);
    int written = 0;
    for (int i = 0; i < kFrames; ++i) {
        const std::string frame = eeprom_write_frame(0x40 + i, 0x01 + i);
        written += write_raw(dll, frame) == static_cast<int>(frame.size()) ? 1 : 0;
    }
    checks.equal("raw EEPROM writes back to back, each written whole", written, kFrames);
    drain(dll);
    checks.equal("every back-to-back frame reached the reader (the bytes read back)",
                 eeprom_bytes(dll, 0x40, kFrames), expected_bytes(0x01, kFrames));

    written = 0;
    for (int i = 0; i < kFrames; ++i) {
        open(port, 115200);
        const std::string frame = eeprom_write_frame(0x58 + i, 0x41 + i);
        written += write_raw(dll, frame) == static_cast<int>(frame.size()) ? 1 : 0;
        close();
    }
    checks.equal("raw EEPROM writes each followed by CloseComm, each written whole", written,
                 kFrames);
    checks.equal("OpenComm after them", open(port, 115200), TOVI_OPEN_OK);
    drain(dll);
    checks.equal("every frame followed by CloseComm reached the reader (the bytes read back)",
                 eeprom_bytes(dll, 0x58, kFrames), expected_bytes(0x41, kFrames));
    checks.equal("CloseComm after the frames kept", close(), TOVI_CLOSE_OK);
}

double milliseconds_now() {
    LARGE_INTEGER frequency{};
    LARGE_INTEGER now{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

}  // namespace

std::string read_raw(const ToviBinding& dll, int count, int timeout) {
    std::string bytes(static_cast<std::size_t>(count), '\0');
    const int got = TOVI_FN(dll, Read_Comm)(bytes.data(), count, timeout);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

bool under_wine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void check_port(const ToviBinding& dll, const HostOptions& options, Checks& checks) {
    const auto open = TOVI_FN(dll, OpenComm);
    const auto close = TOVI_FN(dll, CloseComm);
    const auto read = TOVI_FN(dll, Read_Comm);
    const auto write = TOVI_FN(dll, Write_Comm);
    const char* port = options.port.c_str();
    char buffer[8] = {};

    checks.equal("CloseComm before any OpenComm", close(), TOVI_CLOSE_NOT_OPEN);
    checks.equal("Read_Comm with no port open", read(buffer, 4, 20), TOVI_COMM_FAILED);
    checks.equal("Write_Comm with no port open", write("6041", 4, 20), TOVI_COMM_FAILED);
    checks.equal("OpenComm of a port that does not exist", open("\\\\.\\COM250", 9600),
                 TOVI_OPEN_FAILED);
    checks.equal("CloseComm after the open failed", close(), TOVI_CLOSE_NOT_OPEN);

    checks.equal("OpenComm", open(port, 9600), TOVI_OPEN_OK);
    checks.equal("OpenComm again on the same port", open(port, 115200), TOVI_OPEN_OK);

    // Windows applies the read time-outs: a silent line gives 0 bytes after about 8 + 20 ms.
    // The tick count moves in steps of 10-16 ms (under Wine, when the server updates it), too
    // coarse for a 28 ms wait; the performance counter is not.
    const double started = milliseconds_now();
    checks.equal("Read_Comm of 1 byte on a silent line", read(buffer, 1, 20), 0);
    checks.within("the silent read waited for its time-out, within a generous bound (ms)",
                  milliseconds_now() - started, 10.0, 2000.0);

    checks.equal("Write_Comm of a raw request frame", write_raw(dll, kRequestFrame),
                 static_cast<int>(kRequestFrame.size()));
    const std::string reply = read_raw(dll, 64, 200);
    checks.that("the raw reply starts with the prefix and status 00",
                reply.compare(0, 4, "6000") == 0);
    checks.that("the raw reply ends with ETX", !reply.empty() && reply.back() == '\x03');

    // The reply to the first request waits unread in the input queue; the write of the
    // second purges it, so only the second reply (status 0B, unknown command) is read.
    write_raw(dll, kRequestFrame);
    Sleep(200);
    write_raw(dll, kUnknownFrame);
    checks.that("Write_Comm discarded the reply that waited unread",
                read_raw(dll, 64, 200).compare(0, 4, "600B") == 0);

    if (under_wine()) {
        Checks::skip("a second open of the open port is refused",
                     "Wine does not enforce share mode 0 on serial ports");
    } else {
        const HANDLE second =
            CreateFileA(port, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        checks.that("a second open of the open port is refused", second == INVALID_HANDLE_VALUE);
        if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    }
    Checks::skip("OpenComm gives 2 for a rate the port refuses",
                 "which rates a port refuses is up to its driver (Wine takes any)");

    checks.equal("OpenComm of a missing port while one is open", open("\\\\.\\COM250", 9600),
                 TOVI_OPEN_FAILED);
    checks.equal("CloseComm after that: the open port was closed first", close(),
                 TOVI_CLOSE_NOT_OPEN);
    checks.equal("OpenComm once more", open(port, 9600), TOVI_OPEN_OK);
    checks.equal("CloseComm", close(), TOVI_CLOSE_OK);
    checks.equal("CloseComm a second time", close(), TOVI_CLOSE_NOT_OPEN);

    check_frames_kept(dll, port, checks);
}

}  // namespace tovi::winhost
