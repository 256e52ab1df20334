// Calls of the driver's entry points as pcscd makes them, with hex text in and out.
#pragma once

extern "C" {
#include <PCSC/ifdhandler.h>
#include <PCSC/reader.h>
}

#include <cstdio>
#include <string>
#include <vector>

namespace tovi::test {

// Wraps the driver's binary calls so that a test can compare one string. transmit and power_up
// convert with bytes and hex and return a failure as text in place of the response, so a single
// EXPECT_EQ covers result code, length and content.
constexpr DWORD kEscape = SCARD_CTL_CODE(3500);
constexpr char kAtr[] = "3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A";

inline std::string hex(const std::vector<UCHAR>& data) {
    std::string out;
    // Room for a space, two digits and the terminator.
    char pair[4];
    for (const UCHAR b : data) {
        std::snprintf(pair, sizeof pair, out.empty() ? "%02X" : " %02X", b);
        out += pair;
    }
    return out;
}

inline std::vector<UCHAR> bytes(const std::string& text) {
    std::vector<UCHAR> out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        // Takes two digits at a time, so FFFF and FF FF give the same bytes.
        out.push_back(static_cast<UCHAR>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// One APDU through IFDHTransmitToICC: the response as hex, or the response code's number.
inline std::string transmit(DWORD lun, const std::string& apdu, DWORD room = 258) {
    auto in = bytes(apdu);
    // The extra last byte is a guard: it lies beyond the length the driver is told, and is checked
    // before the result code, so an overrun shows even when the call fails.
    std::vector<UCHAR> out(room + 1, 0xEE);
    DWORD length = room;
    SCARD_IO_HEADER send{SCARD_PROTOCOL_T1, 8}, receive{};
    const RESPONSECODE result = IFDHTransmitToICC(
        lun, send, in.data(), static_cast<DWORD>(in.size()), out.data(), &length, &receive);
    if (out[room] != 0xEE) return "wrote past the room";
    if (result != IFD_SUCCESS) return "code " + std::to_string(result);
    out.resize(length);
    return hex(out);
}

inline std::string power_up(DWORD lun) {
    UCHAR atr[MAX_ATR_SIZE] = {};
    DWORD length = sizeof atr;
    if (IFDHPowerICC(lun, IFD_POWER_UP, atr, &length) != IFD_SUCCESS) return "no power";
    return hex(std::vector<UCHAR>(atr, atr + length));
}

}  // namespace tovi::test
