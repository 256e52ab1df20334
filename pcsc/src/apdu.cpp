#include "apdu.h"

namespace tovi::pcsc {

std::optional<Apdu> parse_apdu(const std::uint8_t* bytes, std::size_t size) {
    if (bytes == nullptr || size < 4) return std::nullopt;
    Apdu apdu;
    apdu.cla = bytes[0];
    apdu.ins = bytes[1];
    apdu.p1 = bytes[2];
    apdu.p2 = bytes[3];
    if (size == 4) return apdu;
    const std::size_t first = bytes[4];
    if (size == 5) {
        apdu.le = first == 0 ? 256 : static_cast<int>(first);
        return apdu;
    }
    // A zero in the Lc place with more bytes behind would open an extended length.
    if (first == 0 || size < 5 + first || size > 6 + first) return std::nullopt;
    apdu.has_lc = true;
    apdu.data.assign(bytes + 5, bytes + 5 + first);
    if (size == 6 + first) apdu.le = bytes[size - 1] == 0 ? 256 : static_cast<int>(bytes[size - 1]);
    return apdu;
}

}  // namespace tovi::pcsc
