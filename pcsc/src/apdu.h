// A command APDU as ISO/IEC 7816-4 lays it out (short form only): CLA INS P1 P2, then an
// optional Lc and its data, then an optional Le. Pure: bytes in, fields out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tovi::pcsc {

struct Apdu {
    std::uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
    std::vector<std::uint8_t> data;  // the Lc bytes; empty when there is no Lc
    bool has_lc = false;
    std::optional<int> le;  // 1-256 (a Le byte of 00 means 256); none when absent
};

// Splits the bytes into an APDU; nothing when they form none (fewer than 4 bytes, an Lc that
// disagrees with the bytes that follow, or extended lengths, which no storage command needs).
std::optional<Apdu> parse_apdu(const std::uint8_t* bytes, std::size_t size);

}  // namespace tovi::pcsc
