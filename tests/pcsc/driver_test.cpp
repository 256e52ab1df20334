// The driver's entry points in-process, as pcscd calls them, against virtual readers on
// pseudo-terminals: channels per Lun, power, presence, APDUs, control, and what reaches the line.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ifd_calls.h"
#include "tovi_sim/line_server.h"

namespace {

using namespace tovi::test;
using tovi::sim::Card;
using tovi::sim::LineServer;
using tovi::sim::LineServerOptions;
using tovi::sim::Pacing;
using tovi::sim::ReaderModel;

// Calls the driver's entry points directly and checks both what they return and what the simulated
// reader saw. A test starts a reader on a pseudo-terminal, opens a channel to it under a Lun and
// goes on through power_up and transmit; the fixture closes the opened Luns. Order counts: power
// before APDUs, a loaded key before authentication, and authentication before a block is read or
// written. The two Luns differ in their upper half, the reader number, and both use slot 0.
constexpr DWORD kLunA = 0x00000, kLunB = 0x10000;

LineServerOptions unpaced() {
    LineServerOptions options;
    options.pacing = Pacing::unpaced;
    return options;
}

ReaderModel with_card(tovi::sim::Uid uid) {
    return ReaderModel(Card::fresh(uid));
}

class Driver : public ::testing::Test {
  protected:
    // Readers local to the test body are already destroyed here, so the result of closing is not
    // checked.
    void TearDown() override {
        for (const DWORD lun : opened) IFDHCloseChannel(lun);
    }
    // The entry point takes a non-const name, hence the cast. A Lun is listed only once its
    // channel exists, so TearDown closes none that failed to open. A failing ASSERT here leaves
    // only this helper, and the test itself runs on.
    void open(DWORD lun, const std::string& name) {
        ASSERT_EQ(IFDHCreateChannelByName(lun, const_cast<char*>(name.c_str())), IFD_SUCCESS);
        opened.push_back(lun);
    }

    std::vector<DWORD> opened;
};

TEST_F(Driver, PowersUpWithTheAtrAndAnswersApdus) {
    LineServer reader(with_card({0x1A, 0x2B, 0x3C, 0x4D}), unpaced());
    open(kLunA, reader.path() + ":baud=115200");
    EXPECT_EQ(IFDHICCPresence(kLunA), IFD_ICC_PRESENT);
    EXPECT_EQ(power_up(kLunA), kAtr);
    EXPECT_EQ(transmit(kLunA, "FF CA 00 00 00"), "1A 2B 3C 4D 90 00");
    EXPECT_EQ(transmit(kLunA, "FF 82 00 00 06 FFFFFFFFFFFF"), "90 00");
    // Authenticates block 4 with the key loaded just before; the write and the read below name the
    // same block.
    EXPECT_EQ(transmit(kLunA, "FF 86 00 00 05 01 00 04 60 00"), "90 00");
    EXPECT_EQ(transmit(kLunA, "FF D6 00 04 10 00112233445566778899AABBCCDDEEFF"), "90 00");
    EXPECT_EQ(transmit(kLunA, "FF B0 00 04 10"),
              "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 90 00");
    // The response does not fit a room of 17 bytes: nothing is written.
    EXPECT_EQ(transmit(kLunA, "FF B0 00 04 10", 17),
              "code " + std::to_string(IFD_ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(Driver, PresencePollingKeepsTheAuthenticationWhole) {
    LineServer reader(with_card({0x1A, 0x2B, 0x3C, 0x4D}), unpaced());
    open(kLunA, reader.path());
    ASSERT_EQ(power_up(kLunA), kAtr);
    ASSERT_EQ(transmit(kLunA, "FF 82 00 00 06 FFFFFFFFFFFF"), "90 00");
    ASSERT_EQ(transmit(kLunA, "FF 86 00 00 05 01 00 04 60 00"), "90 00");
    // Past the time a fresh answer counts, so that the poll really asks the card.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // Emptied so that whatever is found after the poll was sent by the poll.
    reader.clear_requests();
    EXPECT_EQ(IFDHICCPresence(kLunA), IFD_ICC_PRESENT);
    EXPECT_FALSE(reader.requests().empty());
    // Sixteen data bytes at three characters each, space included, fill the first 48, which leaves
    // the status. A 90 00 without a new authentication shows that the poll left the old one
    // standing.
    EXPECT_EQ(transmit(kLunA, "FF B0 00 04 10").substr(48), "90 00");
}

TEST_F(Driver, SeesTheCardGoAndASwappedCardAsANewOne) {
    LineServer reader(with_card({0x1A, 0x2B, 0x3C, 0x4D}), unpaced());
    open(kLunA, reader.path());
    ASSERT_EQ(power_up(kLunA), kAtr);
    // Kept to be put back later as the swapped card.
    auto card = reader.remove_card();
    EXPECT_EQ(IFDHICCPresence(kLunA), IFD_ICC_NOT_PRESENT);
    reader.insert_card(Card::fresh({0x0A, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ(IFDHICCPresence(kLunA), IFD_ICC_PRESENT);
    ASSERT_EQ(power_up(kLunA), kAtr);
    // Another card while powered: a removal first, then the new card.
    reader.remove_card();
    reader.insert_card(std::move(*card));
    // Both changes fall between two polls, so only asking the card again can reveal them; the wait
    // outlasts the time an earlier answer still counts.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(IFDHICCPresence(kLunA), IFD_ICC_NOT_PRESENT);
    EXPECT_EQ(IFDHICCPresence(kLunA), IFD_ICC_PRESENT);
    ASSERT_EQ(power_up(kLunA), kAtr);
    EXPECT_EQ(transmit(kLunA, "FF CA 00 00 00"), "1A 2B 3C 4D 90 00");
}

TEST_F(Driver, PowerDownResetsTheReaderAndForgetsTheKeys) {
    LineServer reader(with_card({0x1A, 0x2B, 0x3C, 0x4D}), unpaced());
    open(kLunA, reader.path());
    ASSERT_EQ(power_up(kLunA), kAtr);
    ASSERT_EQ(transmit(kLunA, "FF 82 00 00 06 FFFFFFFFFFFF"), "90 00");
    // Starts at a value the driver would not report, so the 0 checked below must have been written
    // by the call.
    DWORD length = 99;
    EXPECT_EQ(IFDHPowerICC(kLunA, IFD_POWER_DOWN, nullptr, &length), IFD_SUCCESS);
    EXPECT_EQ(length, 0u);
    // The reset reaches the simulator over the line, independently of the call's return, so it is
    // waited for before the events are read.
    ASSERT_TRUE(reader.wait_for_events(1));
    EXPECT_EQ(reader.events().back().kind, tovi::sim::EventKind::reset);
    EXPECT_EQ(reader.model().card_state(), tovi::sim::CardState::idle);
    ASSERT_EQ(power_up(kLunA), kAtr);
    // The same command succeeds in other tests after FF 82 has loaded a key; here none was loaded
    // since the power-down.
    EXPECT_EQ(transmit(kLunA, "FF 86 00 00 05 01 00 04 60 00"), "69 88");
}

TEST_F(Driver, ControlSoundsTheBuzzerAndResetsTheReader) {
    LineServer reader(with_card({0x1A, 0x2B, 0x3C, 0x4D}), unpaced());
    open(kLunA, reader.path());
    // The first byte selects the action; the buzzer's second byte, 1E, comes back as the value of
    // the simulator's event.
    UCHAR buzzer[] = {0x01, 0x1E}, reset[] = {0x02}, unknown[] = {0x7F};
    DWORD returned = 99;
    EXPECT_EQ(IFDHControl(kLunA, kEscape, buzzer, 2, nullptr, 0, &returned), IFD_SUCCESS);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(IFDHControl(kLunA, kEscape, reset, 1, nullptr, 0, &returned), IFD_SUCCESS);
    ASSERT_TRUE(reader.wait_for_events(2));
    const auto events = reader.events();
    EXPECT_EQ(events[0], (tovi::sim::Event{tovi::sim::EventKind::buzzer, 0x1E}));
    EXPECT_EQ(events[1].kind, tovi::sim::EventKind::reset);
    EXPECT_EQ(IFDHControl(kLunA, kEscape, unknown, 1, nullptr, 0, &returned),
              IFD_ERROR_NOT_SUPPORTED);
    // A valid buzzer command under another control code is refused, so the code is checked as well
    // as the bytes.
    EXPECT_EQ(IFDHControl(kLunA, kEscape + 1, buzzer, 2, nullptr, 0, &returned),
              IFD_ERROR_NOT_SUPPORTED);
}

TEST_F(Driver, AnswersTheCapabilitiesPcscdAsksFor) {
    LineServer reader(with_card({0x1A, 0x2B, 0x3C, 0x4D}), unpaced());
    open(kLunA, reader.path());
    // Returns - when the tag is refused and an empty string when it is granted with length 0,
    // which keeps the two apart for the ATR before power-up.
    const auto capability = [](DWORD tag) {
        UCHAR value[64] = {};
        DWORD length = sizeof value;
        if (IFDHGetCapabilities(kLunA, tag, &length, value) != IFD_SUCCESS) return std::string("-");
        return hex(std::vector<UCHAR>(value, value + length));
    };
    // Hex text, so this is 16.
    EXPECT_EQ(capability(TAG_IFD_SIMULTANEOUS_ACCESS), "10");
    EXPECT_EQ(capability(TAG_IFD_THREAD_SAFE), "01");
    EXPECT_EQ(capability(TAG_IFD_SLOTS_NUMBER), "01");
    EXPECT_EQ(capability(TAG_IFD_ATR), "");  // not powered
    ASSERT_EQ(power_up(kLunA), kAtr);
    EXPECT_EQ(capability(TAG_IFD_ATR), kAtr);
    EXPECT_EQ(capability(TAG_IFD_POLLING_THREAD_WITH_TIMEOUT), "-");
}

TEST_F(Driver, RefusesPortsItCannotOpenAndLunsItDoesNotKnow) {
    // A path that does not exist, an empty name, and a rate of 0, which the name parser refuses.
    for (const char* name : {"/nonexistent/tty", "", "/dev/null:baud=0"}) {
        EXPECT_EQ(IFDHCreateChannelByName(kLunA, const_cast<char*>(name)), IFD_COMMUNICATION_ERROR)
            << name;
    }
    EXPECT_EQ(IFDHICCPresence(kLunB), IFD_COMMUNICATION_ERROR);
    EXPECT_EQ(IFDHCloseChannel(kLunB), IFD_COMMUNICATION_ERROR);
    EXPECT_EQ(transmit(kLunB, "FF CA 00 00 00"), "code " + std::to_string(IFD_COMMUNICATION_ERROR));
}

TEST_F(Driver, ASilentReaderIsACommunicationError) {
    LineServer reader(with_card({0x1A, 0x2B, 0x3C, 0x4D}), unpaced());
    open(kLunA, reader.path());
    ASSERT_EQ(power_up(kLunA), kAtr);
    ASSERT_EQ(transmit(kLunA, "FF 82 00 00 06 FFFFFFFFFFFF"), "90 00");
    tovi::sim::LineFaults silent;
    silent.silent = true;
    // Set only after power-up and key loading, so that the authentication is the first exchange to
    // meet the silence.
    reader.set_faults(silent);
    EXPECT_EQ(transmit(kLunA, "FF 86 00 00 05 01 00 04 60 00"),
              "code " + std::to_string(IFD_COMMUNICATION_ERROR));
    // The presence call reports the same silence as a missing card, not as an error code.
    EXPECT_EQ(IFDHICCPresence(kLunA), IFD_ICC_NOT_PRESENT);
}

TEST_F(Driver, TwoReadersRunAtOnceEachOnItsOwnCard) {
    LineServer first(with_card({0x0A, 0x0A, 0x0A, 0x0A}), unpaced());
    LineServer second(with_card({0x0B, 0x0B, 0x0B, 0x0B}), unpaced());
    open(kLunA, first.path());
    open(kLunB, second.path());
    // One list per thread, so neither needs a lock; they are read only after both joins.
    std::vector<std::string> failures[2];
    const auto drive = [](DWORD lun, const std::string& uid, std::vector<std::string>& failed) {
        const auto expect = [&](const std::string& apdu, const std::string& wanted) {
            const std::string got = transmit(lun, apdu);
            if (got != wanted) failed.push_back(apdu + " -> " + got);
        };
        if (power_up(lun) != kAtr) failed.push_back("no power");
        std::string own;
        // Sixteen copies of the card's first UID byte, 0A or 0B, so a block read through the wrong
        // channel would show the other reader's data.
        for (int i = 0; i < 16; ++i) own += (i ? " " : "") + uid.substr(0, 2);
        expect("FF 82 00 00 06 FFFFFFFFFFFF", "90 00");
        expect("FF 86 00 00 05 01 00 04 60 00", "90 00");
        expect("FF D6 00 04 10 " + own, "90 00");
        // Repeated UID reads, block reads and presence polls give the two threads many chances to
        // overlap.
        for (int round = 0; round < 50; ++round) {
            expect("FF CA 00 00 00", uid + " 90 00");
            expect("FF B0 00 04 10", own + " 90 00");
            if (IFDHICCPresence(lun) != IFD_ICC_PRESENT) failed.push_back("card gone");
        }
    };
    // std::thread copies its arguments, so the list is passed through std::ref to reach the
    // caller's own.
    std::thread a(drive, kLunA, "0A 0A 0A 0A", std::ref(failures[0]));
    std::thread b(drive, kLunB, "0B 0B 0B 0B", std::ref(failures[1]));
    a.join();
    b.join();
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(failures[0].empty()) << failures[0].front();
    EXPECT_TRUE(failures[1].empty()) << failures[1].front();
}

}  // namespace
