// The storage-card commands by tables of APDUs against a card of the test's own: what each
// command answers, and what reaches the card.
#include "storage_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "access_check.h"
#include "atr.h"

namespace tovi::pcsc {
namespace {

// Checks the answers of StorageCommands to command bytes written as hex text, with no reader or
// real card behind it. Each row is parsed to bytes, executed against a fake card held in memory,
// and the answer is turned back into spaced upper-case hex for a plain string comparison. The fake
// logs the authentications, reads and writes it receives, so a test can also show that a command
// was turned down before reaching the card. Loaded keys and the authenticated sector live in the
// fixture and carry over from row to row, so the order of rows and of setup calls matters.
std::vector<std::uint8_t> bytes(const std::string& hex) {
    std::vector<std::uint8_t> out;
    // Comparing i + 1 keeps the unsigned arithmetic from wrapping on an empty string, which yields
    // no bytes. Spaces may stand between pairs but not inside one.
    for (std::size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

std::string hex(const std::vector<std::uint8_t>& data) {
    std::string out;
    // Room for the longest piece: a space, two digits and the terminating NUL.
    char pair[4];
    for (const auto b : data) {
        std::snprintf(pair, sizeof pair, out.empty() ? "%02X" : " %02X", b);
        out += pair;
    }
    return out;
}

// A card with key FFFFFFFFFFFF for A and B on every sector; block n holds n in every byte;
// sector 2 refuses every read and write; a refusal ends the authentication.
class FakeCard : public StorageCard {
  public:
    Uid uid() const override { return {0x1A, 0x2B, 0x3C, 0x4D}; }
    CardOutcome authenticate(int sector, KeyType type, const Key& key) override {
        // Logged before the link check, so an attempt over a dead link still shows up in calls.
        calls.push_back("auth " + std::to_string(sector) + (type == KeyType::a ? "A" : "B"));
        if (link_down) return CardOutcome::link_failed;
        // The old authentication is dropped before the key is compared, so a wrong key also closes
        // a sector that was open.
        authenticated_sector = -1;
        if (key != Key{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) return CardOutcome::refused;
        authenticated_sector = sector;
        return CardOutcome::ok;
    }
    bool authenticated(int sector) const override { return sector == authenticated_sector; }
    CardOutcome read_block(int block, Block& data) override {
        calls.push_back("read " + std::to_string(block));
        if (link_down) return CardOutcome::link_failed;
        // Four blocks to a sector: blocks 8 to 11 divide to 2 and are refused, although
        // authenticating sector 2 succeeds.
        if (block / 4 == 2) return refuse();
        data.fill(static_cast<std::uint8_t>(block));
        return CardOutcome::ok;
    }
    CardOutcome write_block(int block, const Block& data) override {
        calls.push_back("write " + std::to_string(block));
        if (link_down) return CardOutcome::link_failed;
        if (block / 4 == 2) return refuse();
        written = data;
        return CardOutcome::ok;
    }
    CardOutcome refuse() {
        authenticated_sector = -1;
        return CardOutcome::refused;
    }

    int authenticated_sector = -1;
    bool link_down = false;
    std::vector<std::string> calls;
    // Holds the data of the last accepted write only; a refused or failed one leaves it as it was.
    Block written{};
};

struct Case {
    const char* apdu;
    const char* response;
};

class StorageCommandsTest : public ::testing::Test {
  protected:
    std::string run(const std::string& apdu) {
        const auto in = bytes(apdu);
        const Response response = commands.execute(card, in.data(), in.size());
        return response.link_failed ? "link failed" : hex(response.bytes);
    }
    void run_table(const std::vector<Case>& cases) {
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
        // command tells which row failed.
        for (const auto& c : cases) EXPECT_EQ(run(c.apdu), c.response) << c.apdu;
    }
    // Loads slot 0, then uses it as key A (60) for block 4, which lies in sector 1. This leaves
    // "auth 1A" as an entry in the card's log. A failing ASSERT here returns from this helper
    // only, not from the calling test.
    void authenticate_sector_1() {
        ASSERT_EQ(run("FF 82 00 00 06 FFFFFFFFFFFF"), "90 00");
        ASSERT_EQ(run("FF 86 00 00 05 01 00 04 60 00"), "90 00");
    }

    FakeCard card;
    StorageCommands commands{access_bits_consistent};
};

// The last byte is the length expected. Zero or no length takes the whole four-byte UID; 02 is too
// short and is answered by 6C with the right length, 04; 0A is too long and still gets the data,
// but with the warning 62 82.
TEST_F(StorageCommandsTest, GetDataGivesTheUidAndNothingElse) {
    run_table({
        {"FF CA 00 00 00", "1A 2B 3C 4D 90 00"},
        {"FF CA 00 00", "1A 2B 3C 4D 90 00"},
        {"FF CA 00 00 04", "1A 2B 3C 4D 90 00"},
        {"FF CA 00 00 02", "6C 04"},
        {"FF CA 00 00 0A", "1A 2B 3C 4D 62 82"},
        {"FF CA 01 00 00", "6A 81"},  // the historical bytes of an ATS: the card has no ATS
        {"FF CA 02 00 00", "6A 81"},
        {"FF CA 00 01 00", "6A 81"},
        {"FF CA 00 00 01 00", "67 00"},
    });
    EXPECT_TRUE(card.calls.empty());
}

TEST_F(StorageCommandsTest, RefusesOtherClassesInstructionsAndBrokenApdus) {
    run_table({
        {"00 CA 00 00 00", "6E 00"},
        {"00 A4 04 00 07 A0000000031010", "6E 00"},
        {"FF 00 00 00 00", "6D 00"},
        {"FF D7 00 05 05 01 00000001", "6D 00"},  // no value operations
        {"FF CA 00", "67 00"},
        {"FF B0 00 04 05 0102", "67 00"},  // Lc says 5, two bytes follow
        {"FF B0 00 04 00 0102", "67 00"},  // extended lengths
        {"", "67 00"},
    });
}

// Slots 00 to 0F are the valid range, tried at both ends, and 10 is the first one past it.
TEST_F(StorageCommandsTest, LoadKeysFillsVolatileSlotsOnly) {
    run_table({
        {"FF 82 00 00 06 FFFFFFFFFFFF", "90 00"},
        {"FF 82 00 0F 06 FFFFFFFFFFFF", "90 00"},
        {"FF 82 00 10 06 FFFFFFFFFFFF", "69 88"},
        {"FF 82 20 00 06 FFFFFFFFFFFF", "69 86"},  // non-volatile
        {"FF 82 80 00 06 FFFFFFFFFFFF", "69 86"},  // a reader key
        {"FF 82 00 00 05 FFFFFFFFFF", "67 00"},
        {"FF 82 00 00", "67 00"},
    });
    EXPECT_TRUE(card.calls.empty());
}

TEST_F(StorageCommandsTest, GeneralAuthenticateAndItsOlderForm) {
    ASSERT_EQ(run("FF 82 00 01 06 FFFFFFFFFFFF"), "90 00");
    // Slot 2 deliberately holds a key the fake card does not accept, for the 63 00 rows.
    ASSERT_EQ(run("FF 82 00 02 06 A0A1A2A3A4A5"), "90 00");
    run_table({
        {"FF 86 00 00 05 01 00 04 60 01", "90 00"},
        {"FF 86 00 00 05 01 00 3F 61 01", "90 00"},
        {"FF 86 00 00 05 01 00 04 60 02", "63 00"},  // wrong key
        {"FF 88 00 08 61 01", "90 00"},
        {"FF 88 00 08 60 02", "63 00"},
        {"FF 86 00 00 05 01 00 40 60 01", "6A 82"},  // block 64
        {"FF 86 00 00 05 01 01 00 60 01", "6A 82"},
        {"FF 88 00 40 60 01", "6A 82"},
        {"FF 86 00 00 05 01 00 04 62 01", "69 86"},  // key type
        {"FF 86 00 00 05 01 00 04 60 00", "69 88"},  // empty slot
        {"FF 86 00 00 05 01 00 04 60 10", "69 88"},
        {"FF 86 00 00 05 02 00 04 60 01", "6A 81"},  // version
        {"FF 86 00 00 04 01 00 04 60", "67 00"},
        {"FF 86 00 01 05 01 00 04 60 01", "6B 00"},
        {"FF 88 00 04 60", "67 00"},
    });
    // Only the first five rows reach the card; the other ten are turned down beforehand. Block 3F
    // is 63, and 63 / 4 gives sector 15; block 8 gives sector 2.
    EXPECT_EQ(card.calls,
              (std::vector<std::string>{"auth 1A", "auth 15B", "auth 1A", "auth 2B", "auth 2A"}));
}

TEST_F(StorageCommandsTest, ReadBinaryNeedsTheSectorAuthenticated) {
    EXPECT_EQ(run("FF B0 00 04 10"), "69 82");
    EXPECT_TRUE(card.calls.empty());  // asked nothing of the card
    authenticate_sector_1();
    // A length of 10 hex, zero or none returns the full 16 bytes, while 04 is answered by 6C 10.
    // Block 0 gives 69 86 although sector 0 is not authenticated, so that rule is applied ahead of
    // the authentication check.
    run_table({
        {"FF B0 00 04 10", "04 04 04 04 04 04 04 04 04 04 04 04 04 04 04 04 90 00"},
        {"FF B0 00 07 00", "07 07 07 07 07 07 07 07 07 07 07 07 07 07 07 07 90 00"},
        {"FF B0 00 05", "05 05 05 05 05 05 05 05 05 05 05 05 05 05 05 05 90 00"},
        {"FF B0 00 08 10", "69 82"},  // another sector
        {"FF B0 00 40 10", "6A 82"},
        {"FF B0 01 04 10", "6A 82"},
        {"FF B0 00 00 10", "69 86"},  // block 0
        {"FF B0 00 04 04", "6C 10"},
        {"FF B0 00 04 01 00 10", "67 00"},
    });
}

TEST_F(StorageCommandsTest, ARefusedReadEndsTheAuthentication) {
    ASSERT_EQ(run("FF 82 00 00 06 FFFFFFFFFFFF"), "90 00");
    ASSERT_EQ(run("FF 86 00 00 05 01 00 08 60 00"), "90 00");
    // The card itself refuses this read and forgets its authentication. Block 9 is in the same
    // sector, so the next read fails on the authenticated() check alone.
    EXPECT_EQ(run("FF B0 00 08 10"), "69 82");
    EXPECT_EQ(run("FF B0 00 09 10"), "69 82");
    EXPECT_EQ(card.calls.back(), "read 8");  // the second never reached the card
}

TEST_F(StorageCommandsTest, UpdateBinaryWritesDataBlocksAndSoundTrailersOnly) {
    EXPECT_EQ(run("FF D6 00 04 10 00112233445566778899AABBCCDDEEFF"), "69 82");
    authenticate_sector_1();
    // In a trailer the four bytes after the first key carry the access bits, each stored also in
    // inverted form. Changing 07 to 17 flips one bit without its inverse, and all zeros makes bit
    // and inverse equal, so both are refused.
    run_table({
        {"FF D6 00 04 10 00112233445566778899AABBCCDDEEFF", "90 00"},
        {"FF D6 00 07 10 FFFFFFFFFFFF FF078069 FFFFFFFFFFFF", "90 00"},
        {"FF D6 00 07 10 FFFFFFFFFFFF FF178069 FFFFFFFFFFFF", "69 86"},  // inconsistent bits
        {"FF D6 00 07 10 FFFFFFFFFFFF 00000000 FFFFFFFFFFFF", "69 86"},
        {"FF D6 00 00 10 00112233445566778899AABBCCDDEEFF", "69 86"},  // block 0
        {"FF D6 00 40 10 00112233445566778899AABBCCDDEEFF", "6A 82"},
        {"FF D6 00 04 0F 00112233445566778899AABBCCDDEE", "67 00"},
        {"FF D6 00 04", "67 00"},
    });
    // Neither the update before authentication nor the refused trailers left an entry.
    EXPECT_EQ(card.calls, (std::vector<std::string>{"auth 1A", "write 4", "write 7"}));
    // Byte 6 is the first access byte of the trailer written last; the data written to block 4 has
    // 66 there.
    EXPECT_EQ(card.written[6], 0xFF);
}

TEST_F(StorageCommandsTest, ALinkFailureGivesNoStatusWord) {
    authenticate_sector_1();
    // Cut only after authenticating, since otherwise the read and write would stop at 69 82
    // without touching the link. The fake keeps its authenticated sector when the link fails, so
    // the write row gets past that check too. The UID row still succeeds because uid() does not
    // depend on link_down.
    card.link_down = true;
    run_table({
        {"FF B0 00 04 10", "link failed"},
        {"FF D6 00 04 10 00112233445566778899AABBCCDDEEFF", "link failed"},
        {"FF 86 00 00 05 01 00 04 60 00", "link failed"},
        {"FF CA 00 00 00", "1A 2B 3C 4D 90 00"},
    });
}

TEST_F(StorageCommandsTest, ForgottenKeysAreGone) {
    ASSERT_EQ(run("FF 82 00 00 06 FFFFFFFFFFFF"), "90 00");
    commands.forget_keys();
    // The same answer as for a slot that was never loaded.
    EXPECT_EQ(run("FF 86 00 00 05 01 00 04 60 00"), "69 88");
}

TEST(Atr, IsTheMifareClassic1kAtrWithItsCheckByte) {
    const Atr expected = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
                          0x03, 0x06, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x6A};
    EXPECT_EQ(kMifareClassic1kAtr, expected);
    std::uint8_t all = 0;
    // Starts at 1 because the first byte, TS, is not covered by the check byte. The bytes from 8F
    // up to the last but one combine to 6A, which the final 6A cancels.
    for (std::size_t i = 1; i < expected.size(); ++i) all ^= expected[i];
    EXPECT_EQ(all, 0);  // T0 to TCK exclusive-or to zero
}

}  // namespace
}  // namespace tovi::pcsc
