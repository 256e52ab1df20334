// The reader's own facilities against the virtual reader: keypad entries, sounds, buzzer,
// reset and the EEPROM.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "sim_session.h"
#include "tovi_sim/event.h"

namespace tovi::test {
namespace {

using sim::Event;
using sim::EventKind;
using sim::Status;

// The buffer has room for the whole EEPROM at two digits a byte, plus the terminating zero. The
// count is in bytes, and address plus count must not exceed kEepromSize.
std::string eeprom_hex(const sim::Eeprom& eeprom, int address, int count) {
    char text[2 * sim::kEepromSize + 1];
    BCDtoASC(eeprom.data() + address, text, count);
    return text;
}

TEST_F(SimSession, KeypadEntriesArriveAsTypedCharacters) {
    // Both entries are queued before the calls, because a call that finds none waiting returns
    // no_pin_entry. Each call takes one entry.
    ASSERT_TRUE(server.queue_pin("1234"));
    ASSERT_TRUE(server.queue_pin("1234"));
    char first[31] = "";
    char second[31] = "";
    EXPECT_EQ(tovi_InputPassword(first), TOVI_OK);
    EXPECT_EQ(tovi_ReInputPassword(second), TOVI_OK);
    EXPECT_STREQ(first, "1234");
    EXPECT_STREQ(second, "1234");
}

TEST_F(SimSession, TheLongestKeypadEntryFillsItsRoom) {
    const std::string pin(sim::kMaxPinLength, '9');
    ASSERT_TRUE(server.queue_pin(pin));
    char entry[40];
    std::fill(std::begin(entry), std::end(entry), '#');
    EXPECT_EQ(tovi_InputPassword(entry), TOVI_OK);
    EXPECT_EQ(std::string(entry), pin);
    // Callers give 31 characters of room, indexes 0 to 30, so entry[31] is the first one that the
    // call must leave alone.
    EXPECT_EQ(entry[31], '#');
}

TEST_F(SimSession, NoEntryWaitingIsTheReadersStatus) {
    char entry[31] = "kept";
    EXPECT_EQ(tovi_InputPassword(entry), status(Status::no_pin_entry));
    // The reader did reply, so the old text is replaced by an empty one.
    EXPECT_STREQ(entry, "");
}

TEST_F(SimSession, SoundsBuzzerAndResetReachTheReader) {
    // Each waits for the reader to have seen it: the purge before the next request would
    // otherwise be free to discard a frame the reader has not read yet.
    EXPECT_EQ(tovi_SoundPasswordOK(), TOVI_OK);
    ASSERT_TRUE(server.wait_for_events(1));
    EXPECT_EQ(tovi_SoundPasswordERR(), TOVI_OK);
    ASSERT_TRUE(server.wait_for_events(2));
    // Only the low byte reaches the reader: 0x11E arrives as 0x1E. The numbers given to
    // wait_for_events are running totals, not counts per call.
    EXPECT_EQ(Buzzer(0x11E), TOVI_OK);
    ASSERT_TRUE(server.wait_for_events(3));
    EXPECT_EQ(tovi_Reset(), TOVI_OK);
    ASSERT_TRUE(server.wait_for_events(4));
    const std::vector<Event> expected = {{EventKind::ok_sound},
                                         {EventKind::error_sound},
                                         {EventKind::buzzer, 0x1E},
                                         {EventKind::reset}};
    EXPECT_EQ(server.events(), expected);
}

TEST_F(SimSession, TheResetDropsTheCardToIdle) {
    ASSERT_EQ(open_sector(kRamKeys, kKeyA, 1, kTransportKey), TOVI_OK);
    EXPECT_EQ(tovi_Reset(), TOVI_OK);
    ASSERT_TRUE(server.wait_for_events(1));
    // The reader still answers the reset, and nobody reads that answer: let it be out before
    // the next request's purge, or it would be taken for the read's reply.
    ASSERT_TRUE(server.wait_for_requests(server.requests().size(), std::chrono::seconds(30)));
    char data[33];
    // Block 4 lies in the sector opened above, so without the reset this read would succeed.
    EXPECT_NE(tovi_read(4, data), TOVI_OK);
}

// The count is in bytes, so text holds twice as many digits. read_back is apart from text because
// lower case digits come back in upper case.
struct EepromTrip {
    const char* name;
    int address;
    int count;
    const char* text;
    const char* read_back;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EepromTrip. It makes failures show the case's name.
inline void PrintTo(const EepromTrip& c, std::ostream* os) {
    *os << c.name;
}

class EepromRoundTrips : public SimSession, public ::testing::WithParamInterface<EepromTrip> {};

TEST_P(EepromRoundTrips, ReadBackWhatWasWritten) {
    const EepromTrip& trip = GetParam();
    EXPECT_EQ(tovi_writeE2(trip.address, trip.count, trip.text), TOVI_OK);
    // The bytes are checked in the model before they are read back through the library, so faults
    // in writing and reading cannot cancel each other out.
    EXPECT_EQ(eeprom_hex(server.model().eeprom(), trip.address, trip.count), trip.read_back);
    char data[61];
    EXPECT_EQ(tovi_readE2(trip.address, trip.count, data), TOVI_OK);
    EXPECT_STREQ(data, trip.read_back);
}

// These 52 digits are 26 bytes, the most one write takes. The cases keep pointers into this
// string, so it must live as long as the tests run.
const std::string kLongest = "000102030405060708090A0B0C0D0E0F10111213141516171819";

// The single-byte cases mark the ends of the writable area, 0x31 and 0x7D. The longest one fills
// 0x31 to 0x4A.
INSTANTIATE_TEST_SUITE_P(Writes, EepromRoundTrips,
                         ::testing::Values(EepromTrip{"FourBytes", 0x40, 4, "DEADBEEF", "DEADBEEF"},
                                           EepromTrip{"LowerCase", 0x50, 2, "beef", "BEEF"},
                                           EepromTrip{"FirstWritable", 0x31, 1, "5A", "5A"},
                                           EepromTrip{"LastWritable", 0x7D, 1, "A5", "A5"},
                                           EepromTrip{"Longest", 0x31, 26, kLongest.c_str(),
                                                      kLongest.c_str()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimSession, ReadsTheReadersOwnBytes) {
    const sim::Eeprom eeprom = server.model().eeprom();
    char data[61];
    EXPECT_EQ(tovi_readE2(0x00, 30, data), TOVI_OK);
    EXPECT_EQ(std::string(data), eeprom_hex(eeprom, 0x00, 30));
    // 0x7F is the last address that can be read. Reading reaches beyond the writable area at both
    // ends.
    EXPECT_EQ(tovi_readE2(0x7F, 1, data), TOVI_OK);
    EXPECT_EQ(std::string(data), eeprom_hex(eeprom, 0x7F, 1));
}

TEST_F(SimSession, AWritePastTheHostsAreaIsTheReadersRefusal) {
    const sim::Eeprom before = server.model().eeprom();
    // The start address is valid, so the library sends the request, but the second byte would land
    // on 0x7E. The comparison below shows that not even the first byte was stored.
    EXPECT_EQ(tovi_writeE2(0x7D, 2, "0102"), status(Status::eeprom_range));
    EXPECT_EQ(server.model().eeprom(), before);
}

TEST_F(SimSession, TheLibraryRefusesEepromAddressesBeforeTheReaderSeesThem) {
    server.clear_requests();
    char data[61] = "kept";
    // Each of the three calls is one step past a limit: 0x80 after the last address, 0x30 before
    // the first writable one, and 27 bytes where 26 are allowed.
    EXPECT_EQ(tovi_readE2(0x80, 1, data), TOVI_ERR_RANGE);
    EXPECT_EQ(tovi_writeE2(0x30, 1, "01"), TOVI_ERR_RANGE);
    EXPECT_EQ(tovi_writeE2(0x40, 27, std::string(54, '0').c_str()), TOVI_ERR_RANGE);
    EXPECT_STREQ(data, "kept");
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace tovi::test
