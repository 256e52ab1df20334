// The trailer update over the scripted peer: the fixed chain of seven steps and the step
// number as the result, the characters replaced and those sent back exactly as read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer_session.h"
#include "tovi.h"

namespace {

using tovi::test::frame;
using tovi::test::reply;

// Scripts the peer's replies, calls tovi_changecardkey or tovi_ChangeCardControl, and compares the
// frames the peer recorded. The chain is key load, request, anticollision, select, authentication,
// trailer read and trailer write; the result is 0 or the number of the step that failed, whatever
// status the reader gave. Replies are taken in the order queued, one for each frame, so the whole
// script must be queued before the call. frames_sent() comes after the call because it queues a
// reply and sends a marker read of its own.
constexpr char kSerial[] = "1A2B3C4D";
constexpr char kKey[] = "FFFFFFFFFFFF";
// Key A, access bits and key B as a card might give them back.
constexpr char kTrailer[] = "0123456789ABFF078069CDEF01234567";

// The frames of a whole update of sector 5 (trailer block 23 = 0x17) with key type 0x60.
std::vector<std::string> chain_frames(const std::string& written) {
    // The second byte counts the data bytes after it: the write carries 0x11 = 17, the block
    // number and the 16 trailer bytes. The serial number from the anticollision reply returns in
    // the select and authentication frames, and only the write depends on the function under test.
    return {frame("4C 08 60 05" + std::string(kKey)),
            frame("41 01 26"),
            frame("42 05 00 00000000"),
            frame("43 04" + std::string(kSerial)),
            frame("44 07 60" + std::string(kSerial) + "05 17"),
            frame("46 01 17"),
            frame("47 11 17" + written)};
}

class TrailerUpdate : public tovi::test::PeerSession {
  protected:
    // Answers every step with success, the read with `trailer`.
    void answer_whole_chain(const std::string& trailer = kTrailer) {
        peer.answer(reply(0));
        peer.answer(reply(0));
        peer.answer(reply(0, kSerial));
        peer.answer(reply(0));
        peer.answer(reply(0));
        peer.answer(reply(0, trailer));
        peer.answer(reply(0));
    }
};

TEST_F(TrailerUpdate, ChangeCardKeyPutsInBothKeysAndSendsTheAccessBitsBackAsRead) {
    answer_whole_chain();
    EXPECT_EQ(tovi_changecardkey(0x60, 5, kKey, "A1A2A3A4A5A6", "B1B2B3B4B5B6"), TOVI_OK);
    // Characters 0 to 11 and 20 to 31 are replaced; 12 to 19, the access bits, keep the value from
    // kTrailer.
    EXPECT_EQ(frames_sent(), chain_frames("A1A2A3A4A5A6FF078069B1B2B3B4B5B6"));
}

TEST_F(TrailerUpdate, ChangeCardControlPutsInTheBitsAndSendsBothKeysBackAsRead) {
    answer_whole_chain();
    EXPECT_EQ(tovi_ChangeCardControl(0x60, 5, kKey, "7F078800"), TOVI_OK);
    EXPECT_EQ(frames_sent(), chain_frames("0123456789AB7F078800CDEF01234567"));
}

TEST_F(TrailerUpdate, KeyAComesBackAsZerosWhenTheCardReadsItSo) {
    answer_whole_chain("000000000000FF078069FFFFFFFFFFFF");
    EXPECT_EQ(tovi_ChangeCardControl(0x60, 5, kKey, "08778F69"), TOVI_OK);
    EXPECT_EQ(frames_sent().back(), frame("47 11 17 000000000000 08778F69 FFFFFFFFFFFF"));
}

TEST_F(TrailerUpdate, LongerTextsGiveOnlyTheirWidthAndCaseIsKept) {
    answer_whole_chain();
    EXPECT_EQ(tovi_changecardkey(0x60, 5, kKey, "a1a2a3a4a5a6EXTRA", "b1b2b3b4b5b6XY"), TOVI_OK);
    EXPECT_EQ(frames_sent().back(), frame("47 11 17 a1a2a3a4a5a6 FF078069 b1b2b3b4b5b6"));
    // Queued only now: the marker read in frames_sent() would have taken the first of these
    // replies.
    answer_whole_chain();
    EXPECT_EQ(tovi_ChangeCardControl(0x60, 5, kKey, "7f07880012345"), TOVI_OK);
    EXPECT_EQ(frames_sent().back(), frame("47 11 17 0123456789AB 7f078800 CDEF01234567"));
}

TEST_F(TrailerUpdate, AShortTextPutsItsEndIntoTheTrailer) {
    answer_whole_chain();
    EXPECT_EQ(tovi_changecardkey(0x60, 5, kKey, "A1A2", "B1B2B3B4B5B6"), TOVI_OK);
    EXPECT_EQ(frames_sent().back(), frame("47 11 17 A1A2"));
    answer_whole_chain();
    EXPECT_EQ(tovi_ChangeCardControl(0x60, 5, kKey, "7F07"), TOVI_OK);
    EXPECT_EQ(frames_sent().back(), frame("47 11 17 0123456789AB 7F07"));
}

TEST_F(TrailerUpdate, TheModeGoesToKeyLoadAndAuthenticationOnly) {
    answer_whole_chain();
    // Only the low 8 bits travel: 0x161 goes out as key type 0x61.
    EXPECT_EQ(tovi_ChangeCardControl(0x161, 5, "a0a1a2a3a4a5", "7F078800"), TOVI_OK);
    const std::vector<std::string> frames = frames_sent();
    ASSERT_EQ(frames.size(), 7U);
    EXPECT_EQ(frames[0], frame("4C 08 61 05 a0a1a2a3a4a5"));
    EXPECT_EQ(frames[1], frame("41 01 26"));
    EXPECT_EQ(frames[2], frame("42 05 00 00000000"));
    EXPECT_EQ(frames[4], frame("44 07 61" + std::string(kSerial) + "05 17"));
}

struct SectorCase {
    int sector;
    const char* sector_hex;
    const char* block_hex;
};

// The parameter comes through WithParamInterface because TrailerUpdate already brings in
// ::testing::Test; TestWithParam would add it a second time.
class TrailerSector : public TrailerUpdate, public ::testing::WithParamInterface<SectorCase> {};

TEST_P(TrailerSector, RewritesTheTrailerBlockOfTheSector) {
    const SectorCase& c = GetParam();
    answer_whole_chain();
    EXPECT_EQ(tovi_ChangeCardControl(0x60, c.sector, kKey, "7F078800"), TOVI_OK);
    const std::vector<std::string> frames = frames_sent();
    ASSERT_EQ(frames.size(), 7U);
    EXPECT_EQ(frames[0], frame(std::string("4C 08 60") + c.sector_hex + kKey));
    EXPECT_EQ(frames[4], frame(std::string("44 07 60") + kSerial + c.sector_hex + c.block_hex));
    EXPECT_EQ(frames[5], frame(std::string("46 01") + c.block_hex));
    EXPECT_EQ(frames[6],
              frame(std::string("47 11") + c.block_hex + "0123456789AB7F078800CDEF01234567"));
}

// The trailer is the last of a sector's four blocks, 4 * sector + 3: sector 15 gives 63 = 0x3F.
// Sector 261 is cut to its low 8 bits, 5, and so gives block 23 = 0x17.
INSTANTIATE_TEST_SUITE_P(Sectors, TrailerSector,
                         ::testing::Values(SectorCase{0, "00", "03"}, SectorCase{15, "0F", "3F"},
                                           SectorCase{261, "05", "17"}));

TEST_F(TrailerUpdate, ASectorAbove15IsTheKeyLoadsRefusalWithNothingSent) {
    // The range check works on the low 8 bits: -1 becomes 255 and 0x110 becomes 16, both above 15.
    for (int sector : {16, 255, -1, 0x110}) {
        EXPECT_EQ(tovi_changecardkey(0x60, sector, kKey, kKey, kKey), TOVI_STEP_LOAD_KEY) << sector;
        EXPECT_EQ(tovi_ChangeCardControl(0x60, sector, kKey, "FF078069"), TOVI_STEP_LOAD_KEY)
            << sector;
    }
    EXPECT_TRUE(frames_sent().empty());
}

// Step `failing` gets a refusal; the steps before it succeed. The result is the step's
// number, and no later step is sent.
struct FailingStep {
    int step;
    std::size_t frames;  // a failing request is tried twice
};

class TrailerFailure : public TrailerUpdate, public ::testing::WithParamInterface<FailingStep> {
  protected:
    void answer_until_failure(int failing) {
        const std::vector<tovi::test::Answer> good = {reply(0), reply(0), reply(0, kSerial),
                                                      reply(0), reply(0), reply(0, kTrailer),
                                                      reply(0)};
        // Steps count from 1 and the list from 0; with failing = 1 no success is queued and the
        // key load gets the refusal.
        for (int step = 1; step < failing; ++step) peer.answer(good[step - 1]);
        peer.answer(reply(0x0E));
        // The request is repeated once after a refusal, so step 2 fails only when both tries are
        // refused.
        if (failing == 2) peer.answer(reply(0x0E));
    }
};

TEST_P(TrailerFailure, ChangeCardKeyGivesTheStepNumber) {
    const FailingStep& c = GetParam();
    answer_until_failure(c.step);
    EXPECT_EQ(tovi_changecardkey(0x60, 5, kKey, "A1A2A3A4A5A6", "B1B2B3B4B5B6"), c.step);
    const std::vector<std::string> full = chain_frames("A1A2A3A4A5A6FF078069B1B2B3B4B5B6");
    // The chain up to and including the failing step. For step 2 the request is inserted once
    // more, giving key load, request, request.
    std::vector<std::string> expected(full.begin(), full.begin() + c.step);
    if (c.step == 2) expected.insert(expected.begin() + 1, full[1]);
    EXPECT_EQ(frames_sent(), expected);
}

TEST_P(TrailerFailure, ChangeCardControlGivesTheStepNumber) {
    const FailingStep& c = GetParam();
    answer_until_failure(c.step);
    EXPECT_EQ(tovi_ChangeCardControl(0x60, 5, kKey, "7F078800"), c.step);
    EXPECT_EQ(frames_sent().size(), c.frames);
}

INSTANTIATE_TEST_SUITE_P(Steps, TrailerFailure,
                         ::testing::Values(FailingStep{1, 1}, FailingStep{2, 3}, FailingStep{3, 3},
                                           FailingStep{4, 4}, FailingStep{5, 5}, FailingStep{6, 6},
                                           FailingStep{7, 7}));

TEST_F(TrailerUpdate, ARequestThatSucceedsOnItsSecondTryGoesOn) {
    peer.answer(reply(0));
    // This refusal is spent on the first request; with its repeat the seven steps come to eight
    // frames.
    peer.answer(reply(0x01));
    peer.answer(reply(0));
    peer.answer(reply(0, kSerial));
    peer.answer(reply(0));
    peer.answer(reply(0));
    peer.answer(reply(0, kTrailer));
    peer.answer(reply(0));
    EXPECT_EQ(tovi_ChangeCardControl(0x60, 5, kKey, "7F078800"), TOVI_OK);
    EXPECT_EQ(frames_sent().size(), 8U);
}

TEST_F(TrailerUpdate, NoReplyAtAStepIsThatStepsNumber) {
    peer.answer(reply(0));
    peer.answer(reply(0));
    // A missing reply ends the chain like a refusal: the caller sees the step, not the code for a
    // lost reply.
    peer.answer_silence();
    EXPECT_EQ(tovi_changecardkey(0x60, 5, kKey, kKey, kKey), TOVI_STEP_ANTICOLL);
}

TEST_F(TrailerUpdate, AShortTrailerReadFailsStepSixAndNothingIsWritten) {
    const std::string trailer = kTrailer;
    // Lengths in characters out of 32: nothing, key A with the access bits, and all but the last
    // byte. The status is 0 each time, so it is the length that stops the chain before a partly
    // unknown trailer is written.
    for (std::size_t length : {std::size_t{0}, std::size_t{20}, std::size_t{30}}) {
        peer.answer(reply(0));
        peer.answer(reply(0));
        peer.answer(reply(0, kSerial));
        peer.answer(reply(0));
        peer.answer(reply(0));
        peer.answer(reply(0, trailer.substr(0, length)));
        // The peer's record grows across the rounds and keeps the earlier marker frames, since
        // frames_sent() drops only its own. Each round is therefore counted from here: six frames,
        // without the write.
        const std::size_t before = peer.frames().size();
        EXPECT_EQ(tovi_ChangeCardControl(0x60, 5, kKey, "7F078800"), TOVI_STEP_READ) << length;
        const std::vector<std::string> frames = frames_sent();
        ASSERT_EQ(frames.size(), before + 6) << length;
        EXPECT_EQ(frames.back(), frame("46 01 17")) << length;
    }
}

TEST_F(TrailerUpdate, ALongerSerialNumberReplyStaysWithinItsText) {
    peer.answer(reply(0));
    peer.answer(reply(0));
    peer.answer(reply(0, "1A2B3C4D5E6F7081"));
    peer.answer(reply(0));
    peer.answer(reply(0));
    peer.answer(reply(0, kTrailer));
    peer.answer(reply(0));
    tovi_ChangeCardControl(0x60, 5, kKey, "7F078800");
    const std::vector<std::string> frames = frames_sent();
    // The select is the fourth frame; without this check a chain that ended earlier would be
    // indexed past its end.
    ASSERT_GE(frames.size(), 4U);
    // Whatever the reader sent, the select carries at most the 8 characters of a serial number.
    EXPECT_LE(frames[3].size(), frame("43 04" + std::string(kSerial)).size());
}

}  // namespace
