// Whole card transactions against the virtual reader: the road from request to block
// access through both key stores, the value purse, and the two trailer updates.
#include <cstring>
#include <string>

#include "host_groups.h"

namespace tovi::winhost {
namespace {

// Drives the classic exports through three card transactions, each of which opens the port, brings
// a card to an authenticated sector, works on its blocks and closes the port. The helpers build on
// each other: authenticate runs select_card, loads a key and authenticates with it, and read_block
// then needs that open sector. What a step expects depends on what earlier ones left on the card,
// in the key stores and in the session, so their order matters. The groups count on a new card:
// after check_value_purse block 5 no longer reads as zeros, and after check_trailer_update sector
// 2 refuses the transport key.
constexpr char kTransportKey[] = "FFFFFFFFFFFF";
constexpr int kKeyA = 0;
constexpr int kBaud = 115200;

// Request, anticollision and select of the card in the field; returns its serial number.
std::string select_card(const ToviBinding& dll, const HostOptions& options, Checks& checks) {
    // Room for the 8 hex characters of a serial number and the NUL.
    char serial[9] = {};
    checks.equal("tovi_request_2 for an idle card", TOVI_FN(dll, tovi_request_2)(0x26), TOVI_OK);
    checks.equal("tovi_anticoll", TOVI_FN(dll, tovi_anticoll)(0, serial), TOVI_OK);
    checks.equal("the serial number is the card's", std::string(serial), options.uid);
    checks.equal("tovi_select", TOVI_FN(dll, tovi_select)(serial), TOVI_OK);
    return serial;
}

// The whole road to an authenticated sector with key A from the reader's RAM.
std::string authenticate(const ToviBinding& dll, const HostOptions& options, Checks& checks,
                         int sector, const char* key) {
    // The card must be selected before it can be authenticated, and its serial number is an
    // argument of the authentication.
    const std::string serial = select_card(dll, options, checks);
    checks.equal("tovi_load_key", TOVI_FN(dll, tovi_load_key)(kKeyA, sector, key), TOVI_OK);
    checks.equal("tovi_authentication",
                 TOVI_FN(dll, tovi_authentication)(kKeyA, serial.c_str(), sector), TOVI_OK);
    return serial;
}

// Returns the block as 32 hex characters. `status` is the result the read must give, so a caller
// can expect a refusal too; the buffer starts as zeros and gives an empty text if nothing is
// written to it.
std::string read_block(const ToviBinding& dll, Checks& checks, int block, int status = 0) {
    char data[33] = {};
    const std::string what = "tovi_read of block " + std::to_string(block);
    checks.equal(what.c_str(), TOVI_FN(dll, tovi_read)(block, data), status);
    return data;
}

bool open_port(const ToviBinding& dll, const HostOptions& options, Checks& checks) {
    // A port that does not open counts as one failed check, and the false result makes the caller
    // stop before it talks to a card.
    const int opened = TOVI_FN(dll, OpenComm)(options.port.c_str(), kBaud);
    checks.equal("OpenComm", opened, TOVI_OPEN_OK);
    return opened == TOVI_OPEN_OK;
}

}  // namespace

void check_card_road(const ToviBinding& dll, const HostOptions& options, Checks& checks) {
    if (!open_port(dll, options, checks)) return;
    // Sector n covers blocks 4n to 4n + 3, so this opens blocks 4 to 7. Block 8 below belongs to
    // sector 2 and must be refused.
    const std::string serial = authenticate(dll, options, checks, 1, kTransportKey);
    const char data[] = "00112233445566778899AABBCCDDEEFF";
    checks.equal("tovi_write of block 4", TOVI_FN(dll, tovi_write)(4, data), TOVI_OK);
    checks.equal("block 4 reads back as written", read_block(dll, checks, 4), data);
    checks.equal("block 5 of a new card reads as zeros", read_block(dll, checks, 5),
                 std::string(32, '0'));
    read_block(dll, checks, 8, 0x04);  // the reader's own status for another sector, unchanged

    // The known text shows whether a refused call wrote to the buffer. With 16 sectors of 4 blocks
    // the last block is 63, so 64 is the first number too high; block 0 is refused as well.
    char untouched[33] = "untouched";
    checks.equal("tovi_read of block 0", TOVI_FN(dll, tovi_read)(0, untouched), TOVI_ERR_RANGE);
    checks.equal("tovi_read of block 64", TOVI_FN(dll, tovi_read)(64, untouched), TOVI_ERR_RANGE);
    checks.equal("a refused read leaves the buffer", std::string(untouched), "untouched");
    checks.equal("tovi_load_key of sector 16",
                 TOVI_FN(dll, tovi_load_key)(kKeyA, 16, kTransportKey), TOVI_ERR_RANGE);
    checks.equal("tovi_authentication of sector 16",
                 TOVI_FN(dll, tovi_authentication)(kKeyA, serial.c_str(), 16), TOVI_ERR_RANGE);

    // The refused read ended the card's session: nothing answers until the road runs again.
    checks.equal("tovi_read after a refusal", TOVI_FN(dll, tovi_read)(4, untouched), 0x01);
    // Selecting is enough here, since the next steps load their own key. The serial number from
    // the first pass stays valid because the card is the same.
    select_card(dll, options, checks);
    // A wrong key fails with the reader's status and sends the card back to idle.
    checks.equal("tovi_load_key of a wrong key",
                 TOVI_FN(dll, tovi_load_key)(kKeyA, 2, "A0A1A2A3A4A5"), TOVI_OK);
    checks.equal("tovi_authentication with the wrong key",
                 TOVI_FN(dll, tovi_authentication)(kKeyA, serial.c_str(), 2), 0x03);

    // The same road with the key store in the reader's EEPROM.
    select_card(dll, options, checks);
    // The last key tovi_load_key stored for sector 2 is the wrong one, so the authentication below
    // can only succeed with the key stored here.
    checks.equal("tovi_load_keyE2", TOVI_FN(dll, tovi_load_keyE2)(kKeyA, 2, kTransportKey),
                 TOVI_OK);
    checks.equal("tovi_authenticationE2",
                 TOVI_FN(dll, tovi_authenticationE2)(kKeyA, serial.c_str(), 2), TOVI_OK);
    const char other[] = "FFEEDDCCBBAA99887766554433221100";
    checks.equal("tovi_write of block 9", TOVI_FN(dll, tovi_write)(9, other), TOVI_OK);
    checks.equal("block 9 reads back as written", read_block(dll, checks, 9), other);
    checks.equal("CloseComm", TOVI_FN(dll, CloseComm)(), TOVI_CLOSE_OK);
}

void check_value_purse(const ToviBinding& dll, const HostOptions& options, Checks& checks) {
    if (!open_port(dll, options, checks)) return;
    authenticate(dll, options, checks, 1, kTransportKey);
    // Returns the status and leaves the amount in `value`, so that a check can look at each on its
    // own.
    const auto value_of = [&](int block, unsigned int& value) {
        return TOVI_FN(dll, tovi_readValue)(block, &value);
    };
    unsigned int value = 0;
    checks.equal("tovi_initValue of block 5 with 1000", TOVI_FN(dll, tovi_initValue)(5, 1000),
                 TOVI_OK);
    // 1000 is 000003E8, its bitwise inverse FFFFFC17, then the value again. The last four bytes
    // are the block number 05 and its inverse FA, twice.
    checks.equal("the value block's layout on the card", read_block(dll, checks, 5),
                 "000003E8FFFFFC17000003E805FA05FA");
    checks.equal("tovi_readValue", value_of(5, value), TOVI_OK);
    checks.equal("the value read", value, 1000u);
    checks.equal("tovi_addValue of 250", TOVI_FN(dll, tovi_addValue)(5, 250), TOVI_OK);
    // The purse holds 1000 + 250 = 1250, so 1251 is the smallest amount that would take it below
    // 0.
    checks.equal("tovi_decreaseValue below 0", TOVI_FN(dll, tovi_decreaseValue)(5, 1251),
                 TOVI_ERR_VALUE_RANGE);
    // In 32 bits 1250 + 4294967295 would wrap round to 1249, so a missing range check would show
    // as a wrong amount.
    checks.equal("tovi_addValue past 4294967295", TOVI_FN(dll, tovi_addValue)(5, 4294967295u),
                 TOVI_ERR_VALUE_RANGE);
    // No new authentication comes in between: these two refusals must leave the session open,
    // unlike a read the reader refuses.
    checks.equal("tovi_readValue after refused changes", value_of(5, value), TOVI_OK);
    checks.equal("the value kept", value, 1250u);
    checks.equal("tovi_decreaseValue of 1250", TOVI_FN(dll, tovi_decreaseValue)(5, 1250), TOVI_OK);
    checks.equal("tovi_readValue of the emptied purse", value_of(5, value), TOVI_OK);
    checks.equal("the purse is empty", value, 0u);

    // Block 7 is the last of sector 1 and holds its keys and access bits, which a value block
    // would overwrite.
    checks.equal("tovi_initValue of the trailer", TOVI_FN(dll, tovi_initValue)(7, 1),
                 TOVI_ERR_RANGE);
    // A value no step stores, so that any write to it shows. Block 6 is all zeros, and the inverse
    // of 0 would have to be FFFFFFFF, so it is no value block.
    value = 77;
    checks.equal("tovi_readValue of a block of zeros", value_of(6, value), TOVI_ERR_VALUE_CHECK);
    checks.equal("a block failing its checks leaves the value", value, 77u);
    checks.equal("CloseComm", TOVI_FN(dll, CloseComm)(), TOVI_CLOSE_OK);
}

void check_trailer_update(const ToviBinding& dll, const HostOptions& options, Checks& checks) {
    if (!open_port(dll, options, checks)) return;
    // Both functions are called with no card selected by this code; they go from request to
    // trailer write themselves and return the step that failed.
    const auto change_keys = TOVI_FN(dll, tovi_changecardkey);
    const auto change_bits = TOVI_FN(dll, tovi_ChangeCardControl);
    checks.equal("tovi_changecardkey of sector 2",
                 change_keys(kKeyA, 2, kTransportKey, "A0A1A2A3A4A5", "B0B1B2B3B4B5"), TOVI_OK);
    // The same call again: the first one replaced key A, so the old key now fails at the
    // authentication step.
    checks.equal("tovi_changecardkey with a key the sector no longer has",
                 change_keys(kKeyA, 2, kTransportKey, "A0A1A2A3A4A5", "B0B1B2B3B4B5"),
                 TOVI_STEP_AUTH);
    authenticate(dll, options, checks, 2, "A0A1A2A3A4A5");
    checks.equal("the trailer: key A hidden, access bits kept, the new key B",
                 read_block(dll, checks, 11), "000000000000FF078069B0B1B2B3B4B5");

    // Block 12 becomes writable with key B only; key A goes back as it reads, zeros.
    checks.equal("tovi_ChangeCardControl of sector 3",
                 change_bits(kKeyA, 3, kTransportKey, "FE178069"), TOVI_OK);
    authenticate(dll, options, checks, 3, "000000000000");
    checks.equal("the trailer holds the new access bits", read_block(dll, checks, 15),
                 "000000000000FE178069FFFFFFFFFFFF");
    checks.equal("key A may no longer write block 12",
                 TOVI_FN(dll, tovi_write)(12, "0102030405060708090A0B0C0D0E0F10"), 0x05);
    // The refusal ended the session; the road again, and the block is as it was.
    authenticate(dll, options, checks, 3, "000000000000");
    checks.equal("block 12 kept its content", read_block(dll, checks, 12), std::string(32, '0'));
    // The result names the step, where tovi_load_key itself gives TOVI_ERR_RANGE for sector 16.
    checks.equal("tovi_ChangeCardControl with a sector above 15 fails at the key load",
                 change_bits(kKeyA, 16, kTransportKey, "FF078069"), TOVI_STEP_LOAD_KEY);
    checks.equal("CloseComm", TOVI_FN(dll, CloseComm)(), TOVI_CLOSE_OK);
}

}  // namespace tovi::winhost
