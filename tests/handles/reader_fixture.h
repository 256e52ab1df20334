// A virtual reader served unpaced in-process on its own pseudo-terminal, with its own card,
// and a reader handle on it: the handle tests' fixture.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>

#include "tovi.h"
#include "tovi_sim/line_server.h"

namespace tovi::test {

inline constexpr int kKeyA = 0x60;
inline constexpr unsigned char kTransportKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

inline std::unique_ptr<sim::LineServer> serve_card(const sim::Uid& uid) {
    sim::LineServerOptions options;
    options.pacing = sim::Pacing::unpaced;
    return std::make_unique<sim::LineServer>(sim::ReaderModel(sim::Card::fresh(uid)), options);
}

// Request, anticollision, select, key load and authentication of `sector` with the transport
// key: the first nonzero result, or TOVI_OK with the serial number in `serial`.
inline int open_sector(tovi_reader* reader, int sector, unsigned char* serial) {
    int result = tovi_reader_request(reader, 0x26, nullptr);
    if (result == TOVI_OK) result = tovi_reader_anticoll(reader, 0, serial);
    if (result == TOVI_OK) result = tovi_reader_select(reader, serial, nullptr);
    if (result == TOVI_OK) result = tovi_reader_load_key(reader, kKeyA, sector, kTransportKey);
    if (result == TOVI_OK) result = tovi_reader_authenticate(reader, kKeyA, serial, sector);
    return result;
}

}  // namespace tovi::test
