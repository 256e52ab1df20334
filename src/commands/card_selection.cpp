// Bringing a card to the point where a sector's blocks can be read: request, anticollision,
// select, key load and sector authentication. Card state lives in the reader, not here.
#include <cstdint>

#include "commands/exchange.h"
#include "tovi.h"

using tovi::commands::exchange;
using tovi::commands::Field;
using tovi::commands::kSerialRoom;
using tovi::commands::low_byte;

namespace {

constexpr int kSerialWidth = 8;
constexpr int kKeyWidth = 12;
constexpr int kLastSector = 15;

int request_once(int mode) {
    const std::uint8_t head[] = {'A', 0x01, low_byte(mode)};
    return exchange({head, 3});
}

int load_key(std::uint8_t code, int mode, int sector, const char* key) {
    if (low_byte(sector) > kLastSector) return TOVI_ERR_RANGE;
    const std::uint8_t head[] = {code, 0x08, low_byte(mode), low_byte(sector)};
    const Field text(key, kKeyWidth);
    return exchange({head, 4, text.c_str()});
}

// The sector and its trailer block travel after the serial number text.
int authenticate(std::uint8_t code, int mode, const char* serial, int sector) {
    const std::uint8_t number = low_byte(sector);
    if (number > kLastSector) return TOVI_ERR_RANGE;
    const std::uint8_t trailer = static_cast<std::uint8_t>(number * 4 + 3);
    const std::uint8_t head[] = {code, 0x07, low_byte(mode), number, trailer};
    const Field text(serial, kSerialWidth);
    return exchange({head, 3, text.c_str(), true});
}

}  // namespace

extern "C" TOVI_API int TOVI_CALL tovi_request_2(int mode) {
    // A card that has just entered the field often misses the first request.
    const int first = request_once(mode);
    if (first == TOVI_OK) return TOVI_OK;
    return request_once(mode);
}

extern "C" TOVI_API int TOVI_CALL tovi_anticoll(int mode, char* serial) {
    const std::uint8_t head[] = {'B', 0x05, low_byte(mode), 0x00, 0x00, 0x00, 0x00};
    return exchange({head, 7}, serial, 0, kSerialRoom);
}

extern "C" TOVI_API int TOVI_CALL tovi_select(const char* serial) {
    const std::uint8_t head[] = {'C', 0x04};
    const Field text(serial, kSerialWidth);
    return exchange({head, 2, text.c_str()});
}

extern "C" TOVI_API int TOVI_CALL tovi_load_key(int mode, int sector, const char* key) {
    return load_key('L', mode, sector, key);
}

extern "C" TOVI_API int TOVI_CALL tovi_load_keyE2(int mode, int sector, const char* key) {
    return load_key('R', mode, sector, key);
}

extern "C" TOVI_API int TOVI_CALL tovi_authentication(int mode, const char* serial, int sector) {
    return authenticate('D', mode, serial, sector);
}

extern "C" TOVI_API int TOVI_CALL tovi_authenticationE2(int mode, const char* serial, int sector) {
    return authenticate('S', mode, serial, sector);
}
