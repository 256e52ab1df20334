// The reader handles in one host process: two readers on two COM ports, each driven from its
// own thread, one through the functions found by name and one through those found by ordinal;
// the trace callback in the library's calling convention; the exclusive open.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_groups.h"

namespace tovi::winhost {
namespace {

// Runs two readers at once and checks that neither sees the other's card, data or trace.
// check_handles fills one Session for each reader, starts run_session on both in threads of their
// own, waits, and only then lets check_session judge what they recorded, so Checks is used from a
// single thread. Each thread writes to its own Session alone, which is why there is no lock. The
// access rights need no reader and are checked first; the exclusive open comes last, when the
// sessions have given their ports back.
constexpr int kBaud = 115200;
// The handle functions take key A as 0x60, where the classic exports are called with 0.
constexpr int kKeyA = 0x60;
constexpr int kRounds = 8;
const unsigned char kTransportKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The reader functions one session calls, bound one way or the other.
struct HandleFunctions {
    // decltype takes the whole type from the header, calling convention included, and does not
    // evaluate its operand, so naming a function here does not call or import it. The order of the
    // fields matters: TOVI_HANDLE_FUNCTIONS fills them by position.
    decltype(&::tovi_reader_open) open;
    decltype(&::tovi_reader_close) close;
    decltype(&::tovi_reader_set_trace) set_trace;
    decltype(&::tovi_reader_request) request;
    decltype(&::tovi_reader_anticoll) anticoll;
    decltype(&::tovi_reader_select) select;
    decltype(&::tovi_reader_load_key) load_key;
    decltype(&::tovi_reader_authenticate) authenticate;
    decltype(&::tovi_reader_write_block) write_block;
    decltype(&::tovi_reader_read_block) read_block;

    // Must hold before a session starts, since run_session calls the pointers without a test.
    bool complete() const {
        return open && close && set_trace && request && anticoll && select && load_key &&
               authenticate && write_block && read_block;
    }
};

// `how` is TOVI_FN or TOVI_FN_BY_ORDINAL, passed by its bare name and expanded once the arguments
// follow it. `dll` is taken from the place of use.
#define TOVI_BIND(how, name) how(dll, tovi_reader_##name)
// Lists the functions in the order of the fields above; a new one needs its entry at the same
// position in both.
#define TOVI_HANDLE_FUNCTIONS(how)                                                               \
    HandleFunctions {                                                                            \
        TOVI_BIND(how, open), TOVI_BIND(how, close), TOVI_BIND(how, set_trace),                  \
            TOVI_BIND(how, request), TOVI_BIND(how, anticoll), TOVI_BIND(how, select),           \
            TOVI_BIND(how, load_key), TOVI_BIND(how, authenticate), TOVI_BIND(how, write_block), \
            TOVI_BIND(how, read_block)                                                           \
    }

// Expects a hex digit and does not check it. Clearing bit 0x20 folds lower case into upper: 'b'
// (0x62) becomes 'B' (0x42), which gives 1 + 10 = 11.
unsigned char hex_value(char c) {
    return static_cast<unsigned char>(c <= '9' ? c - '0' : (c & ~0x20) - 'A' + 10);
}

// Gives upper-case digits, high nibble first, so the serial number in the options must be upper
// case to match.
std::string hex(const unsigned char* bytes, int count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

// One reader's session on its own thread. The thread records; the checks happen after.
struct Session {
    HandleFunctions call{};
    std::string port;
    std::string uid;
    unsigned char tag = 0;  // what its blocks are made of
    // Stays -1 until the thread has called open, and keeps that call's result afterwards.
    int opened = -1;
    std::string serial;
    std::vector<std::string> failures;
    std::vector<std::string> frames;

    void failed(const std::string& what, int result) {
        failures.push_back(what + " gave " + std::to_string(result));
    }
};

// The context is the Session handed to set_trace, so each reader's frames go to its own list. The
// text is copied by its length and does not depend on a NUL.
void TOVI_CALL keep_frame(void* context, int, const char* frame, int length, double) {
    static_cast<Session*>(context)->frames.emplace_back(frame, static_cast<std::size_t>(length));
}

// Has the signature CreateThread asks for. Errors are recorded in the Session, and the thread's
// exit code is not looked at.
DWORD WINAPI run_session(void* context) {
    auto& s = *static_cast<Session*>(context);
    tovi_reader* reader = nullptr;
    s.opened = s.call.open(s.port.c_str(), kBaud, &reader);
    if (s.opened != TOVI_OK) return 1;
    // Set after the open, so the traced frames start with the request; check_session counts on
    // that.
    s.call.set_trace(reader, keep_frame, &s);
    unsigned char serial[4] = {};
    // Each step runs only if the one before succeeded, so `result` keeps the first failure and one
    // entry reports it.
    int result = s.call.request(reader, 0x26, nullptr);
    if (result == TOVI_OK) result = s.call.anticoll(reader, 0, serial);
    if (result == TOVI_OK) result = s.call.select(reader, serial, nullptr);
    if (result == TOVI_OK) result = s.call.load_key(reader, kKeyA, 1, kTransportKey);
    if (result == TOVI_OK) result = s.call.authenticate(reader, kKeyA, serial, 1);
    if (result != TOVI_OK) s.failed("the card road", result);
    // If the anticollision was not reached this records 00000000, which shows up as the wrong
    // card.
    s.serial = hex(serial, 4);
    for (int round = 0; round < kRounds && result == TOVI_OK; ++round) {
        unsigned char data[16];
        // Byte i is tag + round + i, so the block changes each round and a read of the previous
        // round's data is noticed. The first byte runs from tag to tag + 7, the range
        // check_session looks for in the trace.
        for (int i = 0; i < 16; ++i) data[i] = static_cast<unsigned char>(s.tag + round + i);
        result = s.call.write_block(reader, 4, data);
        if (result != TOVI_OK) s.failed("write_block", result);
        unsigned char back[16] = {};
        if (result == TOVI_OK) result = s.call.read_block(reader, 4, back);
        if (result != TOVI_OK) s.failed("read_block", result);
        if (result == TOVI_OK && std::memcmp(back, data, 16) != 0)
            s.failures.push_back("block 4 read back another block in round " +
                                 std::to_string(round));
    }
    // Taken off before the close, so that closing adds no frames to the count.
    s.call.set_trace(reader, nullptr, nullptr);
    result = s.call.close(reader);
    if (result != TOVI_OK) s.failed("close", result);
    return 0;
}

void check_session(const Session& s, const char* name, Checks& checks) {
    const std::string which = std::string(name) + ": ";
    checks.equal((which + "tovi_reader_open").c_str(), s.opened, TOVI_OK);
    checks.equal((which + "the serial number is its card's").c_str(), s.serial, s.uid);
    // Turns each recorded failure into a failed check, under the name of its reader.
    for (const auto& failure : s.failures) checks.that((which + failure).c_str(), false);
    // Its trace holds its own card's frames only: every select names its card.
    bool own = !s.frames.empty();
    for (const auto& frame : s.frames) {
        // In a frame starting with 6043 the serial number is the 8 characters from position 6.
        if (frame.rfind("6043", 0) == 0) own = own && frame.substr(6, 8) == s.uid;
        // In a frame starting with 6047, characters 8 and 9 are the first data byte written. For
        // tag 0x10 it must lie from 0x10 to 0x17, for tag 0x80 from 0x80 to 0x87; the other
        // reader's data falls outside.
        if (frame.rfind("6047", 0) == 0)
            own = own && hex_value(frame[8]) * 16 + hex_value(frame[9]) >= s.tag &&
                  hex_value(frame[8]) * 16 + hex_value(frame[9]) < s.tag + kRounds;
    }
    checks.that((which + "the trace holds this reader's frames only").c_str(), own);
    // request, anticoll, select, key, auth, then a write and a read a round: two frames each.
    checks.equal((which + "frames traced").c_str(), static_cast<int>(s.frames.size()),
                 2 * (5 + 2 * kRounds));
}

}  // namespace

// The rights the library gives from access bytes, through the export bound by name and by
// ordinal: the transport trailer, a trailer only key B may change, and bits it refuses.
void check_access_rights(const ToviBinding& dll, Checks& checks) {
    const auto by_name = TOVI_FN(dll, tovi_access_rights);
    const auto by_ordinal = TOVI_FN_BY_ORDINAL(dll, tovi_access_rights);
    checks.that("tovi_access_rights resolves by name and by ordinal", by_name && by_ordinal);
    if (!by_name || !by_ordinal) return;
    const unsigned char transport[4] = {0xFF, 0x07, 0x80, 0x69};
    // Each access bit is stored plain and inverted. For the trailer, 7F has the inverted C2 clear
    // and the inverted C1 set, 07 has C1 clear and the inverted C3 clear, and 88 has C3 and C2
    // set: C1 C2 C3 = 011.
    const unsigned char key_b_keeps[4] = {0x7F, 0x07, 0x88, 0x69};  // trailer code 011
    // FE says C1 of block 0 is set, while 07 says it is clear, so the two copies disagree.
    const unsigned char broken[4] = {0xFE, 0x07, 0x80, 0x69};
    unsigned rights = 0;
    // The second argument is the block's place in its sector, 0 to 3, with 3 for the trailer. The
    // whole result is compared, so a right beyond those listed fails as well.
    checks.equal("tovi_access_rights of the transport trailer", by_name(transport, 3, &rights),
                 TOVI_OK);
    checks.equal("key A writes the transport trailer, key B is readable", static_cast<int>(rights),
                 static_cast<int>(TOVI_RIGHT_KEY_A_WRITE | TOVI_RIGHT_BITS_READ |
                                  TOVI_RIGHT_BITS_WRITE | TOVI_RIGHT_KEY_B_READ |
                                  TOVI_RIGHT_KEY_B_WRITE | TOVI_RIGHTS_KEY_B_READABLE));
    checks.equal("tovi_access_rights by ordinal of trailer code 011",
                 by_ordinal(key_b_keeps, 3, &rights), TOVI_OK);
    checks.equal("key B alone writes trailer code 011",
                 static_cast<int>(TOVI_RIGHTS_OF_KEY_B(rights)),
                 static_cast<int>(TOVI_RIGHT_KEY_A_WRITE | TOVI_RIGHT_BITS_READ |
                                  TOVI_RIGHT_BITS_WRITE | TOVI_RIGHT_KEY_B_WRITE));
    checks.equal("key A reads the access bits of trailer code 011 only",
                 static_cast<int>(TOVI_RIGHTS_OF_KEY_A(rights)),
                 static_cast<int>(TOVI_RIGHT_BITS_READ));
    checks.equal("tovi_access_rights by ordinal refuses inconsistent bits",
                 by_ordinal(broken, 0, &rights), TOVI_E_ACCESS_BITS);
    checks.equal("tovi_access_rights refuses block 4 of a sector", by_name(transport, 4, &rights),
                 TOVI_E_RANGE);
}

void check_handles(const ToviBinding& dll, const HostOptions& options, Checks& checks) {
    check_access_rights(dll, checks);
    // From here on two readers are needed, so without a second port the rest is skipped and not
    // counted as failed.
    if (options.second_port.empty()) {
        Checks::skip("the reader handles", "no --second-port given");
        return;
    }
    checks.equal("tovi_version by ordinal", TOVI_FN_BY_ORDINAL(dll, tovi_version)(),
                 TOVI_VERSION_NUMBER);
    checks.equal("tovi_strerror names no reply",
                 std::string(TOVI_FN(dll, tovi_strerror)(TOVI_E_NO_REPLY)),
                 std::string("no reply from the reader"));
    // The threads work on these two objects through pointers, and their results are read after the
    // wait.
    Session by_name;
    by_name.call = TOVI_HANDLE_FUNCTIONS(TOVI_FN);
    by_name.port = options.port;
    by_name.uid = options.uid;
    // The tags lie far enough apart that the blocks of the two readers share no byte: 0x10 to 0x26
    // here, 0x80 to 0x96 for the other.
    by_name.tag = 0x10;
    Session by_ordinal;
    by_ordinal.call = TOVI_HANDLE_FUNCTIONS(TOVI_FN_BY_ORDINAL);
    by_ordinal.port = options.second_port;
    by_ordinal.uid = options.second_uid;
    by_ordinal.tag = 0x80;
    checks.that("every handle function resolves by name", by_name.call.complete());
    checks.that("every handle function resolves by ordinal", by_ordinal.call.complete());
    if (!by_name.call.complete() || !by_ordinal.call.complete()) return;

    HANDLE threads[2] = {CreateThread(nullptr, 0, run_session, &by_name, 0, nullptr),
                         CreateThread(nullptr, 0, run_session, &by_ordinal, 0, nullptr)};
    checks.that("both reader threads start", threads[0] != nullptr && threads[1] != nullptr);
    if (threads[0] == nullptr || threads[1] == nullptr) return;
    // TRUE waits for both threads; a time-out gives another result than WAIT_OBJECT_0 and fails
    // the check.
    checks.equal("both readers finish within a minute",
                 static_cast<int>(WaitForMultipleObjects(2, threads, TRUE, 60000)),
                 static_cast<int>(WAIT_OBJECT_0));
    CloseHandle(threads[0]);
    CloseHandle(threads[1]);
    check_session(by_name, "the reader bound by name", checks);
    check_session(by_ordinal, "the reader bound by ordinal", checks);

    // A port is held by one opener: a reader handle, or the classic exports' port.
    if (under_wine()) {
        Checks::skip("a second opener of a reader's port is refused",
                     "Wine does not enforce share mode 0 on serial ports");
        return;
    }
    // run_session has closed its reader, so the first port can be opened again.
    tovi_reader* first = nullptr;
    tovi_reader* second = nullptr;
    const auto open = TOVI_FN(dll, tovi_reader_open);
    checks.equal("a reader opens", open(options.port.c_str(), kBaud, &first), TOVI_OK);
    checks.equal("a second reader on its port is refused",
                 open(options.port.c_str(), kBaud, &second), TOVI_E_PORT);
    checks.equal("OpenComm on a port a reader holds is refused",
                 TOVI_FN(dll, OpenComm)(options.port.c_str(), kBaud), TOVI_OPEN_FAILED);
    // The reader must let go of the port first, because the next open is expected to succeed. The
    // roles are then swapped: OpenComm holds the port and a reader is refused.
    checks.equal("tovi_reader_close", TOVI_FN(dll, tovi_reader_close)(first), TOVI_OK);
    checks.equal("OpenComm once the reader is closed",
                 TOVI_FN(dll, OpenComm)(options.port.c_str(), kBaud), TOVI_OPEN_OK);
    checks.equal("a reader on the port OpenComm holds is refused",
                 open(options.port.c_str(), kBaud, &second), TOVI_E_PORT);
    checks.equal("CloseComm", TOVI_FN(dll, CloseComm)(), TOVI_CLOSE_OK);
}

}  // namespace tovi::winhost
