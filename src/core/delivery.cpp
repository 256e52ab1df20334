/*
 * Copies a reply's data into the caller's buffer, which stays untouched unless the command gave
 * TOVI_OK. The data starts two bytes into the reply, and the reply's length counts only the data.
 */
#include "core/delivery.h"

#include <cstring>

#include "tovi.h"

namespace tovi::core {

int deliver_exactly(int result, const link::Reply& reply, unsigned char* output, int size) {
    if (result != TOVI_OK) return result;
    if (reply.length < size) return TOVI_E_SHORT_REPLY;
    std::memcpy(output, reply.bytes + 2, static_cast<std::size_t>(size));
    return TOVI_OK;
}

int deliver_up_to(int result, const link::Reply& reply, bool to_zero, unsigned char* output,
                  int room, int* length) {
    *length = 0;
    if (result != TOVI_OK) return result;
    const std::uint8_t* data = reply.bytes + 2;
    int count = reply.length;
    if (to_zero) {
        const void* zero = std::memchr(data, 0, static_cast<std::size_t>(count));
        if (zero != nullptr)
            count = static_cast<int>(static_cast<const std::uint8_t*>(zero) - data);
    }
    const int taken = count < room ? count : room;
    if (taken > 0) std::memcpy(output, data, static_cast<std::size_t>(taken));
    *length = taken;
    // Five data bytes with room for three copy three, set the length to 3 and give
    // TOVI_E_OVERFLOW.
    return count > room ? TOVI_E_OVERFLOW : TOVI_OK;
}

}  // namespace tovi::core
