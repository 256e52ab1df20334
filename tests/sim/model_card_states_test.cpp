// The card's ISO/IEC 14443-3 states and the end of its session: each command from each state,
// and each kind of refusal followed by each command a host may send next.
#include <gtest/gtest.h>

#include "model_harness.h"
#include "tovi_sim/status.h"

namespace tovi::sim::test {
namespace {

const std::string kFF = "FFFFFFFFFFFF";
const std::string kOtherUid = "1A2B3C4E";
const std::string kAuth1 = std::string("440760") + kUid + "0107";
const std::string kAuth2 = std::string("440760") + kUid + "020B";

int st(Status status) {
    return status_byte(status);
}

// Brings a fresh card (keys of sectors 1 and 2 loaded) to the state.
void bring_to(ReaderModel& model, CardState state) {
    ASSERT_EQ(status_of(model, "4C086001" + kFF), 0);
    ASSERT_EQ(status_of(model, "4C086002" + kFF), 0);
    if (state == CardState::idle) return;
    ASSERT_EQ(status_of(model, "410126"), 0);
    if (state == CardState::ready) return;
    ASSERT_EQ(status_of(model, std::string("4304") + kUid), 0);
    if (state == CardState::active) return;
    ASSERT_EQ(status_of(model, kAuth1), 0);
}

struct Transition {
    const char* name;
    CardState from;
    std::string body;
    Status status;
    CardState to;
};

const std::string kSelectOwn = std::string("4304") + kUid;
const std::string kSelectOther = "4304" + kOtherUid;
const std::string kAnticollision = "42050000000000";
const std::string kRead4 = "460104";
const std::string kWrite4 = "471104" + std::string(32, '1');

const Transition kTransitions[] = {
    {"IdleRequestIdle", CardState::idle, "410126", Status::ok, CardState::ready},
    {"IdleRequestAll", CardState::idle, "410152", Status::ok, CardState::ready},
    {"IdleAnticollision", CardState::idle, kAnticollision, Status::no_card, CardState::idle},
    {"IdleSelect", CardState::idle, kSelectOwn, Status::no_card, CardState::idle},
    {"IdleAuthentication", CardState::idle, kAuth1, Status::no_card, CardState::idle},
    {"IdleRead", CardState::idle, kRead4, Status::no_card, CardState::idle},
    {"IdleWrite", CardState::idle, kWrite4, Status::no_card, CardState::idle},
    // Ready: only anticollision and select are taken; anything else ends the dialogue.
    {"ReadyRequestIdle", CardState::ready, "410126", Status::no_card, CardState::idle},
    {"ReadyRequestAll", CardState::ready, "410152", Status::no_card, CardState::idle},
    {"ReadyAnticollision", CardState::ready, kAnticollision, Status::ok, CardState::ready},
    {"ReadySelectOwnUid", CardState::ready, kSelectOwn, Status::ok, CardState::active},
    {"ReadySelectOtherUid", CardState::ready, kSelectOther, Status::no_such_uid, CardState::idle},
    {"ReadyAuthentication", CardState::ready, kAuth1, Status::no_card, CardState::idle},
    {"ReadyRead", CardState::ready, kRead4, Status::no_card, CardState::idle},
    {"ReadyWrite", CardState::ready, kWrite4, Status::no_card, CardState::idle},
    // Active: selected, no sector authenticated yet.
    {"ActiveRequestIdle", CardState::active, "410126", Status::no_card, CardState::idle},
    {"ActiveRequestAll", CardState::active, "410152", Status::no_card, CardState::idle},
    {"ActiveAnticollision", CardState::active, kAnticollision, Status::no_card, CardState::idle},
    {"ActiveSelect", CardState::active, kSelectOwn, Status::no_card, CardState::idle},
    {"ActiveAuthentication", CardState::active, kAuth1, Status::ok, CardState::authenticated},
    {"ActiveRead", CardState::active, kRead4, Status::not_authenticated, CardState::idle},
    {"ActiveWrite", CardState::active, kWrite4, Status::not_authenticated, CardState::idle},
    // Authenticated for sector 1.
    {"AuthenticatedRequestIdle", CardState::authenticated, "410126", Status::no_card,
     CardState::idle},
    {"AuthenticatedRequestAll", CardState::authenticated, "410152", Status::no_card,
     CardState::idle},
    {"AuthenticatedAnticollision", CardState::authenticated, kAnticollision, Status::no_card,
     CardState::idle},
    {"AuthenticatedSelect", CardState::authenticated, kSelectOwn, Status::no_card, CardState::idle},
    {"AuthenticatedOtherSector", CardState::authenticated, kAuth2, Status::ok,
     CardState::authenticated},
    {"AuthenticatedRead", CardState::authenticated, kRead4, Status::ok, CardState::authenticated},
    {"AuthenticatedWrite", CardState::authenticated, kWrite4, Status::ok, CardState::authenticated},
};

class CardStates : public ::testing::TestWithParam<Transition> {};

TEST_P(CardStates, CommandAnswersAndLeavesTheState) {
    const Transition& t = GetParam();
    ReaderModel model;
    bring_to(model, t.from);
    ASSERT_EQ(model.card_state(), t.from);
    EXPECT_EQ(status_of(model, t.body), st(t.status));
    EXPECT_EQ(model.card_state(), t.to);
    // An idle card answers the next request.
    if (t.to == CardState::idle) {
        EXPECT_EQ(status_of(model, "410126"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Model, CardStates, ::testing::ValuesIn(kTransitions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CardStates, AuthenticationOfAnotherSectorMovesTheSession) {
    ReaderModel model;
    bring_to(model, CardState::authenticated);
    ASSERT_EQ(status_of(model, kAuth2), 0);
    EXPECT_EQ(model.authenticated_sector(), 2);
    EXPECT_EQ(status_of(model, "460108"), 0);
}

// The short road of a host that knows the serial number already: after a refusal the card is
// idle, a request makes it ready, and the select of its own serial number makes it active with
// no anticollision in between.
TEST(CardStates, ReadyCardTakesTheSelectOfAKnownSerialNumberWithoutAnticollision) {
    ReaderModel model;
    bring_to(model, CardState::idle);
    ASSERT_EQ(status_of(model, "4C086001000000000000"), 0);
    ASSERT_EQ(status_of(model, "410126"), 0);
    ASSERT_EQ(status_of(model, kSelectOwn), 0);
    EXPECT_EQ(status_of(model, kAuth1), st(Status::auth_failed));
    EXPECT_EQ(model.card_state(), CardState::idle);
    ASSERT_EQ(status_of(model, "4C086001" + kFF), 0);
    EXPECT_EQ(status_of(model, "410126"), 0);
    EXPECT_EQ(ask(model, kSelectOwn).data, "08");
    EXPECT_EQ(status_of(model, kAuth1), 0);
    EXPECT_EQ(status_of(model, kRead4), 0);
}

// Each way a card refuses a command in a session, then each command a host may send next.
struct Refusal {
    const char* name;
    std::string trailer7;  // sector 1's trailer as hex, "" for the transport configuration
    char key;              // the key type that opens sector 1 before the refused command
    std::string body;
    Status status;
};

// Sector 1 with block 4 read-only and block 5 key B only (codes 010, 011), key B secret.
const std::string kRestrictedTrailer =
    "FFFFFFFFFFFF"
    "4F05AB69"
    "FFFFFFFFFFFF";
// Sector 1 with trailer code 110: nothing of the trailer writable.
const std::string kFrozenTrailer =
    "FFFFFFFFFFFF"
    "778F0869"
    "FFFFFFFFFFFF";
// Sector 1 with access bits whose inverted copy disagrees.
const std::string kBlockedTrailer =
    "FFFFFFFFFFFF"
    "FF078169"
    "FFFFFFFFFFFF";

const Refusal kRefusalKinds[] = {
    {"ReadOutsideTheSector", "", 'A', "460108", Status::not_authenticated},
    {"WriteOutsideTheSector", "", 'A', "471108" + std::string(32, '1'), Status::not_authenticated},
    {"ReadRefusedByTheAccessBits", kRestrictedTrailer, 'A', "460105", Status::access_denied},
    {"WriteRefusedByTheAccessBits", kRestrictedTrailer, 'A', "471104" + std::string(32, '1'),
     Status::access_denied},
    {"TrailerWriteWithNoPartWritable", kFrozenTrailer, 'A', "471107" + kFF + "778F0869" + kFF,
     Status::access_denied},
    {"ReadWithReadableKeyB", "", 'B', "460104", Status::access_denied},
    {"WriteOfBlockZero", "", '0', "471100" + std::string(32, '1'), Status::access_denied},
    {"ReadBeforeAuthentication", "", '-', "460104", Status::not_authenticated},
    {"WriteBeforeAuthentication", "", '-', "471104" + std::string(32, '1'),
     Status::not_authenticated},
    {"ReadOfABlockedSector", kBlockedTrailer, '!', "460104", Status::sector_blocked},
    {"AuthenticationWithAWrongKey", "", 'W', kAuth2, Status::auth_failed},
};

struct NextCommand {
    const char* name;
    std::string body;
    Status status;
};

const NextCommand kNextCommands[] = {
    {"Read", "460104", Status::no_card},
    {"Write", "471104" + std::string(32, '2'), Status::no_card},
    {"Authentication", kAuth1, Status::no_card},
    {"Anticollision", kAnticollision, Status::no_card},
    {"Select", kSelectOwn, Status::no_card},
    {"RequestIdle", "410126", Status::ok},
    {"RequestAll", "410152", Status::ok},
};

std::optional<Block> block_of_hex(const std::string& hex) {
    if (hex.size() != 32) return std::nullopt;
    Block block{};
    for (int i = 0; i < 16; ++i) {
        block[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    }
    return block;
}

// Opens the session in which the refused command comes.
void open_session(ReaderModel& model, const Refusal& refusal) {
    switch (refusal.key) {
        case '-':  // selected only
            ASSERT_EQ(status_of(model, "410126"), 0);
            ASSERT_EQ(status_of(model, kSelectOwn), 0);
            break;
        case '0':
            ASSERT_EQ(authenticate(model, 0, 'A', kFF), 0);
            break;
        case '!': {
            // The sector becomes blocked while it is authenticated.
            ASSERT_EQ(authenticate(model, 1, 'A', kFF), 0);
            ASSERT_EQ(status_of(model, "471107" + refusal.trailer7), 0);
            break;
        }
        case 'W':  // and a wrong key loaded for sector 2
            ASSERT_EQ(authenticate(model, 1, 'A', kFF), 0);
            ASSERT_EQ(status_of(model, "4C086002A0A1A2A3A4A5"), 0);
            break;
        default:
            ASSERT_EQ(authenticate(model, 1, refusal.key, kFF), 0);
    }
}

class RefusalEndsTheSession : public ::testing::TestWithParam<std::tuple<Refusal, NextCommand>> {};

TEST_P(RefusalEndsTheSession, NextCommandGetsNoCardUntilTheRoadIsRunAgain) {
    const auto& [refusal, next] = GetParam();
    ReaderModel model;
    if (refusal.key != '!' && !refusal.trailer7.empty()) {
        model.card()->set_block(7, *block_of_hex(refusal.trailer7));
    }
    open_session(model, refusal);
    const Card before = *model.card();
    const Answer refused = ask(model, refusal.body);
    EXPECT_EQ(refused.status, st(refusal.status));
    EXPECT_EQ(refused.data, "");
    EXPECT_EQ(model.card_state(), CardState::idle);
    EXPECT_EQ(*model.card(), before);  // a refused command changes nothing

    EXPECT_EQ(status_of(model, next.body), st(next.status));
    EXPECT_EQ(*model.card(), before);
    // The whole road again opens the card: another sector than the refusal's, read.
    EXPECT_EQ(authenticate(model, 2, 'A', kFF), 0);
    EXPECT_EQ(ask(model, "460108").status, 0);
}

INSTANTIATE_TEST_SUITE_P(Model, RefusalEndsTheSession,
                         ::testing::Combine(::testing::ValuesIn(kRefusalKinds),
                                            ::testing::ValuesIn(kNextCommands)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_Then" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace tovi::sim::test
