// What every reader command shares: the low-byte rule, input texts cut to their width, the
// room each reply may fill, and the one exchange of a request frame with its reply.
#pragma once

#include <cstdint>

namespace tovi::commands {

// Data bytes a reply may deliver into each buffer: the room the header promises the caller,
// so that no reader, however broken, writes past it.
inline constexpr int kSerialRoom = 4;    // 9 bytes of text
inline constexpr int kBlockRoom = 16;    // 33 bytes of text
inline constexpr int kEepromRoom = 30;   // 61 bytes of text
inline constexpr int kKeypadRoom = 30;   // 31 bytes: the typed characters and a NUL
inline constexpr int kScratchRoom = 30;  // a reply read only for its status

// Arguments documented as bytes use only the low 8 bits of the int passed.
inline std::uint8_t low_byte(int value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

// The leading characters of an input hex text, at most `width`, stopping early at its NUL,
// unchanged. The longest text a command sends is the EEPROM write's 52 characters.
class Field {
  public:
    static constexpr int kCapacity = 52;
    Field(const char* text, int width);
    const char* c_str() const { return text_; }

  private:
    char text_[kCapacity + 1];
};

// One request frame: head bytes, how many of them go before the field, the hex text field,
// and whether head bytes 3 and 4 follow the field.
struct Request {
    const std::uint8_t* head;
    int head_length;
    const char* field = "";
    bool append_trailing = false;
};

// Writes the request and, when it went out whole, reads the reply into `output`, which has
// room for `room_bytes` data bytes (hex text, or raw characters when `raw`).
// Returns TOVI_ERR_SEND, TOVI_ERR_REPLY or the reader's status.
int exchange(const Request& request, char* output, int raw, int room_bytes);
// The same, the reply's data going to a scratch buffer and dropped: only the status is kept.
int exchange(const Request& request);
// Writes the request of a command whose reply is never read: TOVI_OK, or TOVI_ERR_SEND.
int send_only(const Request& request);

}  // namespace tovi::commands
