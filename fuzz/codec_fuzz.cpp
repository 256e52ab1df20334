// The hex codec on any text and any bytes: decoding never reads or writes past what its count
// allows, and bytes survive a round trip through their text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "link/hex.h"
#include "tovi.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

char upper(char c) {
    return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 0x20) : c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int count = static_cast<int>(size);

    // Text to bytes: exactly (count + 1) / 2 bytes of room; an odd count reads the NUL at count.
    auto text = std::make_unique<char[]>(size + 1);
    std::memcpy(text.get(), data, size);
    text[size] = '\0';
    const std::size_t byte_room = (size + 1) / 2;
    auto bytes = std::make_unique<std::uint8_t[]>(byte_room);
    require(ASCtoBCD(text.get(), bytes.get(), count) == count);

    auto nibbles = std::make_unique<unsigned char[]>(size);
    ASCtoNibbles(text.get(), nibbles.get(), count);
    for (std::size_t i = 0; i < size; ++i) {
        const char digit[2] = {text[i], '\0'};
        if (is_hex_digit(text[i])) require(nibbles[i] == std::strtol(digit, nullptr, 16));
    }

    // Bytes to text: exactly 2 x count + 1 characters of room, upper case, and back unchanged.
    auto encoded = std::make_unique<char[]>(2 * size + 1);
    BCDtoASC(data, encoded.get(), count);
    require(std::strlen(encoded.get()) == 2 * size);
    auto decoded = std::make_unique<std::uint8_t[]>(size + 1);
    tovi::decode_hex(encoded.get(), decoded.get(), 2 * count);
    require(size == 0 || std::memcmp(decoded.get(), data, size) == 0);

    // A text of hex digits only, even in length, comes back as its upper-case self.
    std::size_t digits = 0;
    while (digits < size && is_hex_digit(text[digits])) ++digits;
    digits -= digits % 2;
    if (digits > 0) {
        auto again = std::make_unique<char[]>(digits + 1);
        tovi::encode_hex(bytes.get(), again.get(), static_cast<int>(digits / 2));
        for (std::size_t i = 0; i < digits; ++i) require(again[i] == upper(text[i]));
    }
    return 0;
}
