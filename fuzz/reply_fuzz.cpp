// Reply decoding and delivery on any reply text: a reply is taken only when it is well formed
// (hex digits alone, in pairs), and delivery never writes past the room of the command's
// buffer, in either mode.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "link/frame_core.h"
#include "link/hex.h"

namespace {

using tovi::link::Reply;

void require(bool condition) {
    if (!condition) std::abort();
}

// The rooms the commands give: serial number, block, keypad / EEPROM / scratch; and 0.
constexpr int kRooms[] = {4, 16, 30, 0};

void deliver_into_exact_room(const Reply& reply, bool raw, int room) {
    // Exactly the caller's room, so that AddressSanitizer sees any byte written past it.
    const std::size_t size = raw ? room + 1 : 2 * room + 1;
    auto output = std::make_unique<char[]>(size);
    std::memset(output.get(), 0x5A, size);
    tovi::link::deliver_reply(reply, raw, output.get(), room);
    const std::size_t length = strnlen(output.get(), size);
    require(length < size);
    const std::uint8_t* data = reply.bytes + 2;
    if (raw) {
        for (std::size_t i = 0; i < length; ++i) {
            require(static_cast<std::uint8_t>(output[i]) == data[i] && data[i] != 0);
        }
        require(length == static_cast<std::size_t>(room) || data[length] == 0);
        return;
    }
    const int delivered = std::min<int>(reply.length, room);
    require(length == static_cast<std::size_t>(2 * delivered));
    std::uint8_t back[tovi::link::kMaxReplyData] = {};
    tovi::decode_hex(output.get(), back, 2 * delivered);
    require(delivered == 0 || std::memcmp(back, data, static_cast<std::size_t>(delivered)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t length = std::min<std::size_t>(size, tovi::link::kMaxReplyText);
    // The text exactly as long as it came, so that decoding cannot read past it unseen.
    auto text = std::make_unique<char[]>(length == 0 ? 1 : length);
    std::memcpy(text.get(), data, length);
    Reply reply;
    const bool valid = tovi::link::decode_reply(text.get(), static_cast<int>(length), reply);
    const bool all_hex = std::all_of(text.get(), text.get() + length, tovi::is_hex_digit);
    const bool well_formed = length >= 4 && length % 2 == 0 && all_hex;
    if (!well_formed) {
        require(!valid);
        return 0;
    }
    require(reply.data_count == static_cast<int>(length) / 2 - 2);
    require(valid == (reply.length <= reply.data_count));
    // Bytes the text did not supply read as zero.
    for (int i = static_cast<int>(length) / 2; i < tovi::link::kReplyBytes; ++i) {
        require(reply.bytes[i] == 0);
    }
    if (!valid) return 0;
    for (const int room : kRooms) {
        deliver_into_exact_room(reply, false, room);
        deliver_into_exact_room(reply, true, room);
    }
    return 0;
}
