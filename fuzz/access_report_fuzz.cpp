// The access-condition report on any text: exactly 922 bytes and a NUL in a 923-byte buffer
// when the bits are consistent, the buffer untouched otherwise, nothing read past the eighth
// character, and the same report when the text lies inside the report buffer.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "card/access_bits.h"
#include "tovi.h"

namespace {

constexpr std::size_t kReportRoom = 923;
constexpr std::size_t kBitsLength = 8;
constexpr unsigned char kUntouched = 0xA5;

void require(bool condition) {
    if (!condition) std::abort();
}

// The digit value of the codec (its lax rule), written out again here on purpose.
unsigned value_of(char c) {
    const auto code = static_cast<unsigned char>(c);
    if (static_cast<signed char>(code) <= 0x39) return code & 0x0F;
    const unsigned upper = (code >= 'a' && code <= 'z') ? code - 0x20 : code;
    return (upper - 0x37) & 0xFF;
}

bool consistent(const char* bits) {
    unsigned n[6];
    for (int i = 0; i < 6; ++i) n[i] = value_of(bits[i]);
    return (n[0] ^ n[5]) == 0x0F && (n[1] ^ n[2]) == 0x0F && (n[3] ^ n[4]) == 0x0F;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Eight characters or more: exactly eight, with no terminator, so a ninth read is seen.
    const bool full = size >= kBitsLength && std::memchr(data, 0, kBitsLength) == nullptr;
    const std::size_t length =
        full ? kBitsLength
             : strnlen(reinterpret_cast<const char*>(data), std::min(size, kBitsLength));
    auto bits = std::make_unique<char[]>(full ? kBitsLength : length + 1);
    std::memcpy(bits.get(), data, length);
    if (!full) bits[length] = '\0';

    auto report = std::make_unique<char[]>(kReportRoom);
    std::memset(report.get(), kUntouched, kReportRoom);
    const int result = tovi_CheckControl(bits.get(), report.get());
    const bool expect_report = full && consistent(bits.get());
    require(result == (expect_report ? 0 : 1));
    if (result != 0) {
        for (std::size_t i = 0; i < kReportRoom; ++i) {
            require(static_cast<unsigned char>(report[i]) == kUntouched);
        }
        return 0;
    }
    require(report[kReportRoom - 1] == '\0' && std::strlen(report.get()) == kReportRoom - 1);

    unsigned char codes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    require(DecodeControlBits(bits.get(), &codes[0], &codes[1], &codes[2], &codes[3]) == 0);
    for (const unsigned char code : codes) require(code <= 7);

    // The same bits placed inside the report buffer give the same report.
    auto overlapped = std::make_unique<char[]>(kReportRoom);
    std::memset(overlapped.get(), kUntouched, kReportRoom);
    const std::size_t offset = data[size - 1] % (kReportRoom - kBitsLength);
    std::memcpy(overlapped.get() + offset, bits.get(), kBitsLength);
    require(tovi_CheckControl(overlapped.get() + offset, overlapped.get()) == 0);
    require(std::memcmp(overlapped.get(), report.get(), kReportRoom) == 0);
    return 0;
}
