// The reader's own side through the model: EEPROM bounds, the keypad queue, sounds, buzzer
// and reset as events.
#include <gtest/gtest.h>

#include "model_harness.h"
#include "tovi_sim/status.h"

namespace tovi::sim::test {
namespace {

int st(Status status) {
    return status_byte(status);
}

struct EepromCase {
    const char* name;
    const char* body;
    Status status;
};

// Each body is a command, LEN, an address, a count and, for a write, the data. The rows fix the
// bounds: a read may not go past 7F, so 7F with count 01 passes and 7F with count 02 does not, and
// it takes at most 1E (30) bytes; a write stays within 31 to 7D.
const EepromCase kEepromCases[] = {
    {"ReadLastByte", "50027F01", Status::ok},
    {"ReadThirtyBytes", "50024F1E", Status::ok},
    {"ReadNothing", "50020000", Status::ok},
    {"ReadPastTheEnd", "50027F02", Status::eeprom_range},
    {"ReadAt80", "50028000", Status::eeprom_range},
    {"ReadThirtyOneBytes", "5002001F", Status::eeprom_range},
    {"WriteFirstHostByte", "51033101AA", Status::ok},
    {"WriteLastHostByte", "51037D01AA", Status::ok},
    {"WriteNothing", "51023100", Status::ok},
    {"WriteReaderArea", "51033001AA", Status::eeprom_range},
    {"WriteAt7E", "51037E01AA", Status::eeprom_range},
    {"WritePast7D", "51047D02AABB", Status::eeprom_range},
    {"WriteCountDisagreesWithLen", "51043103AABB", Status::bad_parameter},
    {"WriteWithoutCount", "510131", Status::bad_parameter},
};

class EepromBounds : public ::testing::TestWithParam<EepromCase> {};

TEST_P(EepromBounds, AnswersWithTheStatus) {
    ReaderModel model;
    const Eeprom before = model.eeprom();
    const Answer answer = ask(model, GetParam().body);
    EXPECT_EQ(answer.status, st(GetParam().status));
    // A refusal must leave the whole EEPROM as it was: 51047D02AABB starts on the writable 7D, and
    // even that byte may not change.
    if (GetParam().status != Status::ok) {
        EXPECT_EQ(answer.data, "");
        EXPECT_EQ(model.eeprom(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Model, EepromBounds, ::testing::ValuesIn(kEepromCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Eeprom, WriteThenReadBackAndTheReaderAreaHoldsItsTag) {
    ReaderModel model;
    EXPECT_EQ(status_of(model, "510640040102030A"), 0);
    // The read runs from 3F, one byte before the write, to 44, one byte after it, so a spill on
    // either side would show up in place of a 00.
    const Answer back = ask(model, "50023F06");
    EXPECT_EQ(back.status, 0);
    EXPECT_EQ(back.data, "000102030A00");
    EXPECT_EQ(ask(model, "50020008").data, "544F56492D53494D");  // "TOVI-SIM"
}

TEST(Eeprom, TwentySixBytesInOneWrite) {
    ReaderModel model;
    std::string data;
    // The bytes run from 01 to 1A, all different, so a lost or shifted one shows. LEN is 1C (28)
    // because the address and the count come on top of the 26 data bytes.
    for (int i = 0; i < 26; ++i) data += sector_hex(i + 1);
    EXPECT_EQ(status_of(model, "511C501A" + data), 0);
    EXPECT_EQ(ask(model, "5002501A").data, data);
}

TEST(Keypad, EntriesComeInTheOrderTypedThenNone) {
    ReaderModel model;
    ASSERT_TRUE(model.queue_pin("1234"));
    ASSERT_TRUE(model.queue_pin("987654"));
    // One character over the limit of 30: the refused entry must not join the queue, or the third
    // ask below would find it.
    EXPECT_FALSE(model.queue_pin(std::string(31, '1')));
    const Answer first = ask(model, "4A0101");
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.data, "31323334");  // the typed characters themselves
    EXPECT_EQ(ask(model, "4A0102").data, "393837363534");
    const Answer none = ask(model, "4A0101");
    EXPECT_EQ(none.status, st(Status::no_pin_entry));
    EXPECT_EQ(none.data, "");
    EXPECT_EQ(model.pending_pins(), 0u);
}

TEST(Keypad, ThirtyCharacterEntryFitsAReply) {
    ReaderModel model;
    ASSERT_TRUE(model.queue_pin(std::string(30, '7')));
    const auto reply = model.handle(frame("4A0101"));
    ASSERT_TRUE(reply);
    // Thirty characters make 60 hex digits; two for the status and two for LEN bring that to 64,
    // between the leading "60" and ETX.
    EXPECT_EQ(reply->size(), 2u + 64u + 1u);
}

TEST(Events, SoundsBuzzerAndResetAreRecordedAndAnswered) {
    ReaderModel model;
    EXPECT_EQ(status_of(model, "4A0103"), 0);
    EXPECT_EQ(status_of(model, "4A0104"), 0);
    EXPECT_EQ(status_of(model, "55011E"), 0);
    EXPECT_EQ(status_of(model, "4E00"), 0);
    // A refused command records nothing, so the list below has four events for five commands.
    EXPECT_EQ(status_of(model, "4A0105"), st(Status::bad_parameter));
    const std::vector<Event> expected = {{EventKind::error_sound, 0},
                                         {EventKind::ok_sound, 0},
                                         {EventKind::buzzer, 0x1E},
                                         {EventKind::reset, 0}};
    EXPECT_EQ(model.events(), expected);
    EXPECT_EQ(to_string(model.events()[2]), "buzzer 1E");
    model.clear_events();
    EXPECT_TRUE(model.events().empty());
}

TEST(Model, CopiesAreIndependent) {
    ReaderModel model;
    // Only the copy is written and then both are read: EEPROM storage shared between them would
    // show 5A in the original too.
    ReaderModel copy = model;
    EXPECT_EQ(status_of(copy, "510331015A"), 0);
    EXPECT_EQ(model.eeprom()[0x31], 0);
    EXPECT_EQ(copy.eeprom()[0x31], 0x5A);
}

}  // namespace
}  // namespace tovi::sim::test
