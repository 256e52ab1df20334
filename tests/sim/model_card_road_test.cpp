// The card road through the model: request, anticollision, select, key load, authentication,
// block read and write, with both key stores and every way it can be refused.
#include <gtest/gtest.h>

#include "model_harness.h"
#include "tovi_sim/status.h"

namespace tovi::sim::test {
namespace {

// Six key bytes as twelve hex digits, the key a new card's sectors open with. Tests load it where
// authentication should succeed and something else where it should fail.
const std::string kFF = "FFFFFFFFFFFF";
// Lets a named status be compared with the plain integers that ask() and status_of() give back,
// where 0 is success.
int st(Status status) {
    return status_byte(status);
}

// The steps depend on each other: each one needs the card state left by the step before it, so
// none can be moved or dropped. The sector is 2, whose blocks are 8 to 11.
TEST(CardRoad, WholeTransactionReadsAndWritesTheCard) {
    ReaderModel model;
    const Answer request = ask(model, "410126");
    EXPECT_EQ(request.status, 0);
    EXPECT_EQ(request.data, "0004");  // ATQA
    const Answer uid = ask(model, "42050000000000");
    EXPECT_EQ(uid.status, 0);
    EXPECT_EQ(uid.data, kUid);
    const Answer select = ask(model, std::string("4304") + kUid);
    EXPECT_EQ(select.status, 0);
    EXPECT_EQ(select.data, "08");  // SAK
    // LEN 08 counts the mode, the sector and six key bytes. This puts key A of sector 2 into RAM,
    // where the 44 command looks for it.
    EXPECT_EQ(status_of(model, "4C080002" + kFF), 0);
    // After the serial number come sector 02 and block 0B, the sector's trailer: 2 * 4 + 3 = 11.
    EXPECT_EQ(status_of(model, std::string("440700") + kUid + "020B"), 0);
    EXPECT_EQ(model.authenticated_sector(), 2);

    // Block 8 of a fresh card holds sixteen zero bytes, hence 32 digits.
    EXPECT_EQ(ask(model, "460108").data, std::string(32, '0'));
    EXPECT_EQ(status_of(model,
                        "471109"
                        "00112233445566778899aabbccddeeff"),
              0);
    const Answer back = ask(model, "460109");
    EXPECT_EQ(back.status, 0);
    // The data went in with lower-case digits and comes back in upper case: the card stores bytes,
    // not the host's text.
    EXPECT_EQ(back.data, "00112233445566778899AABBCCDDEEFF");
    // The trailer: key A hidden, access bits, key B readable in the transport configuration.
    EXPECT_EQ(ask(model, "46010B").data, "000000000000FF078069FFFFFFFFFFFF");
}

// Command 52 fills the EEPROM store and 53 authenticates from it, while 4C and 44 do the same with
// RAM. Neither authentication falls back on the other store.
TEST(CardRoad, EepromKeyStoreServesTheEepromAuthenticationOnly) {
    ReaderModel model;
    EXPECT_EQ(status_of(model, "52080003" + kFF), 0);
    EXPECT_EQ(model.eeprom_key(3, KeyType::a), kTransportKey);
    EXPECT_FALSE(model.ram_key(3, KeyType::a));
    select_card(model);
    EXPECT_EQ(status_of(model, std::string("440700") + kUid + "030F"), st(Status::auth_failed));
    // The failed authentication sent the card to idle, so it has to be selected again before 53
    // can reach it.
    select_card(model);
    EXPECT_EQ(status_of(model, std::string("530700") + kUid + "030F"), 0);
    EXPECT_EQ(ask(model, "46010C").status, 0);
}

// Both stores get the key of sector 1 first, so the two checks after the reset tell them apart.
TEST(CardRoad, ResetClearsRamKeysKeepsEepromKeysAndIdlesTheCard) {
    ReaderModel model;
    EXPECT_EQ(authenticate(model, 1, 'A', kFF), 0);
    EXPECT_EQ(status_of(model, "52080001" + kFF), 0);
    EXPECT_EQ(status_of(model, "4E00"), 0);
    EXPECT_EQ(model.card_state(), CardState::idle);
    EXPECT_FALSE(model.ram_key(1, KeyType::a));
    EXPECT_TRUE(model.eeprom_key(1, KeyType::a));
    // The answer is no_card, not not_authenticated, because the reset idled the card itself and
    // did not just end the authentication.
    EXPECT_EQ(status_of(model, "460104"), st(Status::no_card));
}

TEST(CardRoad, EitherRequestMissesACardInADialogueOnce) {
    ReaderModel model;
    EXPECT_EQ(authenticate(model, 1, 'A', kFF), 0);
    // The card takes a request in the middle of a dialogue as its end and goes idle: the
    // second try (as the library makes it) finds it.
    EXPECT_EQ(status_of(model, "410126"), st(Status::no_card));
    // This success makes the card ready, which is a dialogue again, so the next request misses in
    // turn. The results alternate from here on, for mode 26 and mode 52 alike.
    EXPECT_EQ(status_of(model, "410126"), 0);
    EXPECT_EQ(status_of(model, "410126"), st(Status::no_card));
    EXPECT_EQ(status_of(model, "410152"), 0);
    EXPECT_EQ(status_of(model, "410152"), st(Status::no_card));
    EXPECT_EQ(status_of(model, "410152"), 0);
}

TEST(CardRoad, FailedAuthenticationSendsTheCardBackToIdle) {
    ReaderModel model;
    EXPECT_EQ(authenticate(model, 1, 'A', "000000000000"), st(Status::auth_failed));
    EXPECT_EQ(model.card_state(), CardState::idle);
    // Asking an idle card for its serial number does not wake it; the read after it gets no_card
    // as well.
    EXPECT_EQ(status_of(model, "42050000000000"), st(Status::no_card));
    EXPECT_EQ(status_of(model, "460104"), st(Status::no_card));
}

// Authentication succeeds because the key matches, but a key B that can be read out of the trailer
// gives no right to the data blocks. The refusal comes at the read, and it ends the session like
// other refusals do.
TEST(CardRoad, KeyBThatTheSectorLetsBeReadAuthenticatesAndOpensNothing) {
    ReaderModel model;  // transport configuration: key B readable
    EXPECT_EQ(authenticate(model, 1, 'B', kFF), 0);
    EXPECT_EQ(model.authenticated_key(), KeyType::b);
    EXPECT_EQ(status_of(model, "460104"), st(Status::access_denied));
    EXPECT_EQ(model.card_state(), CardState::idle);
}

TEST(CardRoad, ModesZeroAndOneNameKeysAAndBLikeSixtyAndSixtyOne) {
    for (const char* mode : {"00", "60"}) {
        // A new model for each mode, so a key loaded by the first pass cannot satisfy the check of
        // the second.
        ReaderModel model;
        EXPECT_EQ(status_of(model, std::string("4C08") + mode + "05" + kFF), 0);
        EXPECT_TRUE(model.ram_key(5, KeyType::a)) << mode;
    }
    for (const char* mode : {"01", "61"}) {
        ReaderModel model;
        EXPECT_EQ(status_of(model, std::string("4C08") + mode + "05" + kFF), 0);
        EXPECT_TRUE(model.ram_key(5, KeyType::b)) << mode;
    }
}

// Each refusal, from a state that the case sets up.
struct Refusal {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits or underscores.
    const char* name;
    enum Setup { empty_field, idle, selected, authenticated_1 } setup;
    // The request without its prefix and ETX. An empty body is therefore still a frame and gets
    // bad_parameter, whereas empty text gets no reply at all.
    const char* body;
    Status status;
};

const std::string kAuth1 = std::string("440700") + kUid + "0107";

// Several rows fix the order of the checks. An unknown anticollision mode gives bad_parameter even
// on an idle card, so parameters come before card state; another serial number gives no_such_uid
// with no key loaded, so it is compared before the key is looked up. Sector 16 is paired with
// block 0x43 = 67 = 16 * 4 + 3, a correct trailer, so that the sector number alone is at fault.
const Refusal kRefusals[] = {
    {"RequestWithNoCard", Refusal::empty_field, "410126", Status::no_card},
    {"AllCardsRequestWithNoCard", Refusal::empty_field, "410152", Status::no_card},
    {"AnticollisionWithNoCard", Refusal::empty_field, "42050000000000", Status::no_card},
    {"AnticollisionBeforeRequest", Refusal::idle, "42050000000000", Status::no_card},
    {"SelectBeforeRequest", Refusal::idle, "43041A2B3C4D", Status::no_card},
    {"AuthenticationBeforeSelect", Refusal::idle, "4407001A2B3C4D0107", Status::no_card},
    {"ReadWithNoCard", Refusal::empty_field, "460104", Status::no_card},
    {"AuthenticationOfAnotherUid", Refusal::selected, "4407001A2B3C4E0107", Status::no_such_uid},
    {"AuthenticationWithNoKeyLoaded", Refusal::selected, "4407001A2B3C4D0107", Status::auth_failed},
    {"AuthenticationWithNoKeyB", Refusal::selected, "4407011A2B3C4D0107", Status::auth_failed},
    {"ReadBeforeAuthentication", Refusal::selected, "460104", Status::not_authenticated},
    {"ReadOutsideTheSector", Refusal::authenticated_1, "460108", Status::not_authenticated},
    {"WriteOutsideTheSector", Refusal::authenticated_1,
     "471103"
     "00000000000000000000000000000000",
     Status::not_authenticated},
    {"RequestModeUnknown", Refusal::idle, "410127", Status::bad_parameter},
    {"AnticollisionModeUnknown", Refusal::idle, "42050100000000", Status::bad_parameter},
    {"KeyLoadModeUnknown", Refusal::idle, "4C080201FFFFFFFFFFFF", Status::bad_parameter},
    {"KeyLoadSector16", Refusal::idle, "4C080010FFFFFFFFFFFF", Status::bad_parameter},
    {"AuthenticationTrailerWrong", Refusal::selected, "4407001A2B3C4D0108", Status::bad_parameter},
    {"AuthenticationSector16", Refusal::selected, "4407001A2B3C4D1043", Status::bad_parameter},
    {"ReadBlock64", Refusal::authenticated_1, "460140", Status::bad_parameter},
    {"LenTooLarge", Refusal::idle, "410226", Status::bad_parameter},
    {"LenTooSmall", Refusal::idle, "41002626", Status::bad_parameter},
    {"LenRightButWrongForTheCommand", Refusal::idle, "41022626", Status::bad_parameter},
    {"WriteWithShortData", Refusal::authenticated_1, "4711040000", Status::bad_parameter},
    {"OddNumberOfDigits", Refusal::idle, "4101261", Status::bad_parameter},
    {"NotHex", Refusal::idle, "41012G", Status::bad_parameter},
    {"NoLen", Refusal::idle, "41", Status::bad_parameter},
    {"Empty", Refusal::idle, "", Status::bad_parameter},
    {"UnknownCommand", Refusal::idle, "5A0100", Status::unknown_command},
};

class CardRoadRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(CardRoadRefusal, AnswersWithTheStatus) {
    const Refusal& refusal = GetParam();
    ReaderModel model;
    switch (refusal.setup) {
        case Refusal::empty_field:
            model.remove_card();
            break;
        // A new model starts with an idle card in the field, so there is nothing to do.
        case Refusal::idle:
            break;
        case Refusal::selected:
            select_card(model);
            break;
        case Refusal::authenticated_1:
            // Asserted, since without the session the request would be refused for another reason
            // than the one under test.
            ASSERT_EQ(authenticate(model, 1, 'A', kFF), 0);
            break;
    }
    const Answer answer = ask(model, refusal.body);
    EXPECT_EQ(answer.status, st(refusal.status));
    EXPECT_EQ(answer.data, "");
}

INSTANTIATE_TEST_SUITE_P(Model, CardRoadRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CardRoad, AcceptsLowerCaseRequests) {
    ReaderModel model;
    select_card(model);
    EXPECT_EQ(status_of(model, "4c080001ffffffffffff"), 0);
    EXPECT_EQ(status_of(model, "4407001a2b3c4d0107"), 0);
}

// A wrong prefix, a missing ETX and empty text: silence is kept for these, while a framed but
// faulty request is answered with a status.
TEST(CardRoad, TextThatIsNoFrameGetsNoReply) {
    ReaderModel model;
    EXPECT_FALSE(model.handle("61410126\x03"));
    EXPECT_FALSE(model.handle("60410126"));
    EXPECT_FALSE(model.handle(""));
}

TEST(CardRoad, BlockZeroReadsButNeverWrites) {
    ReaderModel model;
    ASSERT_EQ(authenticate(model, 0, 'A', kFF), 0);
    // The first eight bytes: the serial number, its check byte (1A ^ 2B ^ 3C ^ 4D = 40), the SAK
    // 08 and the ATQA, low byte first.
    EXPECT_EQ(ask(model, "460100").data.substr(0, 16), "1A2B3C4D40080400");
    EXPECT_EQ(status_of(model, "471100" + std::string(32, '0')), st(Status::access_denied));
    EXPECT_EQ(model.card()->uid(), kDefaultUid);
}

TEST(CardRoad, NewKeysWrittenToTheTrailerOpenTheSectorFromThenOn) {
    ReaderModel model;
    ASSERT_EQ(authenticate(model, 4, 'A', kFF), 0);
    EXPECT_EQ(status_of(model,
                        "471113"
                        "A0A1A2A3A4A5"
                        "FF078069"
                        "B0B1B2B3B4B5"),
              0);
    // The trailer written is block 0x13 = 19 = 4 * 4 + 3, so the old key A of sector 4 is gone.
    EXPECT_EQ(authenticate(model, 4, 'A', kFF), st(Status::auth_failed));
    EXPECT_EQ(authenticate(model, 4, 'A', "A0A1A2A3A4A5"), 0);
    // Key A still reads as zeros, but the new key B shows because the access bits were written
    // back unchanged.
    EXPECT_EQ(ask(model, "460113").data, "000000000000FF078069B0B1B2B3B4B5");
}

TEST(CardRoad, TrailerWriteWithKeysAsReadKeepsKeysTheKeyMayNotWrite) {
    ReaderModel model;
    // Trailer code 101: key B may change the access bits and nothing else.
    Block trailer = model.card()->block(7);
    // Bytes 6 to 8 hold each access bit twice, once inverted, so all three must change together.
    // F7 87 80 sets C1 and C3 for the trailer and leaves the data blocks at code 000.
    trailer[6] = 0xF7;
    trailer[7] = 0x87;
    trailer[8] = 0x80;
    model.card()->set_block(7, trailer);
    ASSERT_EQ(authenticate(model, 1, 'B', kFF), 0);
    const Answer read = ask(model, "460107");
    ASSERT_EQ(read.status, 0);
    EXPECT_EQ(read.data, "000000000000F7878069000000000000");
    // Read, change the access bits, write back: both keys come back as zeros, stay as stored.
    EXPECT_EQ(status_of(model,
                        "471107"
                        "000000000000"
                        "E7878169"
                        "000000000000"),
              0);
    // E7 87 81 adds C2 for block 4, which makes it code 010, and keeps the trailer at 101.
    EXPECT_EQ(model.card()->block(7)[6], 0xE7);
    // Had the zeros been stored as keys, neither of these would succeed. Key B comes last because
    // the next write needs its session: key A may not change the access bits.
    EXPECT_EQ(authenticate(model, 1, 'A', kFF), 0);
    EXPECT_EQ(authenticate(model, 1, 'B', kFF), 0);
    // New keys that the key may not write are not taken either, and the write still goes
    // through for the access bits: nothing tells the host that its keys were dropped.
    EXPECT_EQ(status_of(model,
                        "471107"
                        "A0A1A2A3A4A5"
                        "F7878069"
                        "B0B1B2B3B4B5"),
              0);
    // The access bits are back at F7 87 80 and both keys are as they were at the start.
    EXPECT_EQ(model.card()->block(7), (Block{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF7, 0x87, 0x80,
                                             0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(CardRoad, InconsistentAccessBitsBlockTheSectorFromThenOn) {
    ReaderModel model;
    ASSERT_EQ(authenticate(model, 2, 'A', kFF), 0);
    EXPECT_EQ(status_of(model,
                        "47110B"
                        "FFFFFFFFFFFF"
                        "FF078169"
                        "FFFFFFFFFFFF"),
              0);
    // The write itself was accepted, and the open session meets the block at its next read. In FF
    // 07 81, byte 6 says C2 is 0 for the sector's first block and byte 8 says it is 1.
    EXPECT_EQ(status_of(model, "460108"), st(Status::sector_blocked));
    EXPECT_EQ(model.card_state(), CardState::idle);
    // The key is still right, yet the answer is sector_blocked and not auth_failed.
    EXPECT_EQ(authenticate(model, 2, 'A', kFF), st(Status::sector_blocked));
    EXPECT_EQ(model.card_state(), CardState::idle);
    // Other sectors are unaffected.
    EXPECT_EQ(authenticate(model, 3, 'A', kFF), 0);
}

TEST(CardRoad, RemovedCardAnswersNothingAndAReinsertedOneStartsIdle) {
    ReaderModel model;
    ASSERT_EQ(authenticate(model, 1, 'A', kFF), 0);
    const auto card = model.remove_card();
    ASSERT_TRUE(card);
    EXPECT_EQ(status_of(model, "460104"), st(Status::no_card));
    model.insert_card(Card::fresh({1, 2, 3, 4}));
    EXPECT_EQ(model.card_state(), CardState::idle);
    // Succeeds at the first try: had the removed card's session carried over, this request would
    // have missed once.
    EXPECT_EQ(status_of(model, "410126"), 0);
    EXPECT_EQ(ask(model, "42050000000000").data, "01020304");
}

}  // namespace
}  // namespace tovi::sim::test
