// The reader's own facilities: its EEPROM, the keypad PIN entry and the sounds.
#include <cstring>
#include <string>

#include "host_groups.h"

namespace tovi::winhost {
namespace {

bool open_port(const ToviBinding& dll, const HostOptions& options, Checks& checks) {
    const int opened = TOVI_FN(dll, OpenComm)(options.port.c_str(), 115200);
    checks.equal("OpenComm", opened, TOVI_OPEN_OK);
    return opened == 0;
}

// The sounds, the buzzer and the reset read no reply. An answer the reader sends after the
// next request's purge would be taken as that request's own: a host that goes straight on
// takes the reader's answer first. That it comes also shows that the reader got the request.
void take_unread_answer(const ToviBinding& dll, Checks& checks, const char* what) {
    std::string text;
    for (const char c : read_raw(dll, 7, 5000))
        text += c == '\x03' ? std::string("<ETX>") : std::string(1, c);
    checks.equal(what, text, std::string("600000<ETX>"));
}

}  // namespace

void check_eeprom(const ToviBinding& dll, const HostOptions& options, Checks& checks) {
    if (!open_port(dll, options, checks)) return;
    const auto write = TOVI_FN(dll, tovi_writeE2);
    const auto read = TOVI_FN(dll, tovi_readE2);
    char data[61] = {};
    checks.equal("tovi_writeE2 of 4 bytes at 0x40", write(0x40, 4, "CAFEBABE"), TOVI_OK);
    checks.equal("tovi_readE2 of 4 bytes at 0x40", read(0x40, 4, data), TOVI_OK);
    checks.equal("the bytes read back", std::string(data), "CAFEBABE");

    const std::string thirty(60, '5');
    checks.equal("tovi_writeE2 of 26 bytes at 0x60", write(0x60, 26, thirty.c_str()), TOVI_OK);
    checks.equal("tovi_readE2 of 26 bytes at 0x60", read(0x60, 26, data), TOVI_OK);
    checks.equal("the 26 bytes read back", std::string(data), std::string(52, '5'));

    std::strcpy(data, "untouched");
    checks.equal("tovi_readE2 above 0x7F", read(0x80, 1, data), TOVI_ERR_RANGE);
    checks.equal("a refused read leaves the buffer", std::string(data), "untouched");
    checks.equal("tovi_writeE2 below 0x31", write(0x30, 1, "00"), TOVI_ERR_RANGE);
    checks.equal("tovi_writeE2 above 0x7D", write(0x7E, 1, "00"), TOVI_ERR_RANGE);
    checks.equal("tovi_writeE2 of 27 bytes", write(0x40, 27, thirty.c_str()), TOVI_ERR_RANGE);
    checks.equal("CloseComm", TOVI_FN(dll, CloseComm)(), TOVI_CLOSE_OK);
}

void check_keypad(const ToviBinding& dll, const HostOptions& options, Checks& checks) {
    if (!open_port(dll, options, checks)) return;
    char entry[31] = {};
    checks.equal("tovi_InputPassword", TOVI_FN(dll, tovi_InputPassword)(entry), TOVI_OK);
    checks.equal("the PIN typed", std::string(entry), options.pin);
    std::memset(entry, 0, sizeof entry);
    checks.equal("tovi_ReInputPassword", TOVI_FN(dll, tovi_ReInputPassword)(entry), TOVI_OK);
    checks.equal("the PIN typed again", std::string(entry), options.pin);
    checks.equal("tovi_InputPassword with no entry waiting",
                 TOVI_FN(dll, tovi_InputPassword)(entry), 0x0C);

    checks.equal("tovi_SoundPasswordOK", TOVI_FN(dll, tovi_SoundPasswordOK)(), TOVI_OK);
    take_unread_answer(dll, checks, "the reader's answer to the OK sound");
    checks.equal("tovi_SoundPasswordERR", TOVI_FN(dll, tovi_SoundPasswordERR)(), TOVI_OK);
    take_unread_answer(dll, checks, "the reader's answer to the error sound");
    checks.equal("Buzzer", TOVI_FN(dll, Buzzer)(10), TOVI_OK);
    take_unread_answer(dll, checks, "the reader's answer to the buzzer");
    // A key loaded into RAM authenticates until the reset clears it.
    const auto authenticates = [&] {
        char serial[9] = {};
        TOVI_FN(dll, tovi_request_2)(0x26);
        TOVI_FN(dll, tovi_anticoll)(0, serial);
        TOVI_FN(dll, tovi_select)(serial);
        return TOVI_FN(dll, tovi_authentication)(0, serial, 1) == 0;
    };
    checks.equal("tovi_load_key", TOVI_FN(dll, tovi_load_key)(0, 1, "FFFFFFFFFFFF"), TOVI_OK);
    checks.that("the loaded key authenticates", authenticates());
    checks.equal("tovi_Reset", TOVI_FN(dll, tovi_Reset)(), TOVI_OK);
    take_unread_answer(dll, checks, "the reader's answer to the reset");
    checks.that("after tovi_Reset the key is gone", !authenticates());
    checks.equal("CloseComm", TOVI_FN(dll, CloseComm)(), TOVI_CLOSE_OK);
}

}  // namespace tovi::winhost
