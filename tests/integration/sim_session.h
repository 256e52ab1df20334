// The library opened on the virtual reader, served in-process on a pseudo-terminal, with the
// steps of the card road as small helpers.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tovi.h"
#include "tovi_sim/line_server.h"
#include "tovi_sim/status.h"

namespace tovi::test {

inline constexpr int kKeyA = 0x00;
inline constexpr int kKeyB = 0x01;
inline constexpr int kRequestIdle = 0x26;
inline constexpr int kRequestAll = 0x52;
inline constexpr const char* kTransportKey = "FFFFFFFFFFFF";

inline int status(sim::Status s) {
    return sim::status_byte(s);
}

// Which key store a road loads its key into and authenticates from.
struct KeyStore {
    const char* name;
    int (*load_key)(int mode, int sector, const char* key);
    int (*authenticate)(int mode, const char* serial, int sector);
};

inline void PrintTo(const KeyStore& store, std::ostream* os) {
    *os << store.name;
}
inline const KeyStore kRamKeys{"Ram", tovi_load_key, tovi_authentication};
inline const KeyStore kEepromKeys{"Eeprom", tovi_load_keyE2, tovi_authenticationE2};

inline sim::LineServerOptions unpaced_options() {
    sim::LineServerOptions options;
    options.pacing = sim::Pacing::unpaced;
    return options;
}

class SimSession : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(OpenComm(server.path().c_str(), 115200), TOVI_OPEN_OK); }
    void TearDown() override { CloseComm(); }

    // Request, anticollision and select: the card's serial number, or "" at the first
    // failing step, whose result goes to `failed`.
    std::string find_card(int* failed = nullptr) {
        char serial[9] = "";
        int result = tovi_request_2(kRequestIdle);
        if (result == TOVI_OK) result = tovi_anticoll(0, serial);
        if (result == TOVI_OK) result = tovi_select(serial);
        if (failed != nullptr) *failed = result;
        return result == TOVI_OK ? serial : "";
    }

    // The whole road of a transaction up to an authenticated sector: the first nonzero
    // step's result, or 0.
    int open_sector(const KeyStore& store, int mode, int sector, const char* key) {
        int result = store.load_key(mode, sector, key);
        if (result != TOVI_OK) return result;
        const std::string serial = find_card(&result);
        if (result != TOVI_OK) return result;
        return store.authenticate(mode, serial.c_str(), sector);
    }

    // Unpaced: a busy machine must not make it miss the library's reply window (the tests
    // about timing are in tests/reliability and tests/sim).
    sim::LineServer server{sim::ReaderModel(), unpaced_options()};
};

}  // namespace tovi::test
