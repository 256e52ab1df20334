// The ATR a PC/SC reader gives for a contactless storage card (PC/SC Part 3): a MIFARE
// Classic 1K card, with the check byte TCK computed, not typed in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tovi::pcsc {

using Atr = std::array<std::uint8_t, 20>;

// The exclusive-or of T0 through the last historical byte, which makes the whole ATR after TS
// exclusive-or to zero.
template <std::size_t N>
constexpr std::uint8_t atr_check_byte(const std::array<std::uint8_t, N>& atr) {
    std::uint8_t check = 0;
    for (std::size_t i = 1; i + 1 < N; ++i) check = static_cast<std::uint8_t>(check ^ atr[i]);
    return check;
}

constexpr Atr with_check_byte(Atr atr) {
    atr[atr.size() - 1] = atr_check_byte(atr);
    return atr;
}

// 3B 8F 80 01, then the RID A0 00 00 03 06 of PC/SC, standard 03 (ISO/IEC 14443 A part 3),
// card name 00 01 (MIFARE Classic 1K), four RFU bytes, and TCK.
constexpr Atr kMifareClassic1kAtr =
    with_check_byte({0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
                     0x03, 0x06, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});

}  // namespace tovi::pcsc
