/*
 * Spells the four bytes as hex text and lets the library judge them.
 */
#include "access_check.h"

#include <cstdio>

#include "tovi.h"

namespace tovi::pcsc {

bool access_bits_consistent(const std::uint8_t* access_bits) {
    // Eight hex digits and the terminating null.
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", access_bits[0], access_bits[1],
                  access_bits[2], access_bits[3]);
    char report[923];
    return tovi_CheckControl(text, report) == TOVI_CONTROL_OK;
}

}  // namespace tovi::pcsc
