// acl, the reader's facilities, help, and runs against a virtual reader that the test starts
// itself on --port: its events and EEPROM, and the messages for a port that fails.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <sstream>

#include "tool_fixture.h"
#include "tovi_sim/line_server.h"
#include "tovi_sim/trace_text.h"

namespace tovi::cli::testing {
namespace {

using ::testing::HasSubstr;

// Both characters take three bytes in UTF-8 and two in code page 936. That difference of one byte
// each is what the size check of the report counts.
const char* const kEmDash = "\xE2\x80\x94";
const char* const kFullwidthColon = "\xEF\xBC\x9A";

TEST_F(ToolTest, AclShowsTheLibrarysReportInUtf8) {
    const ToolRun run = tovi({"acl", "FF078069", "--report"});
    ASSERT_EQ(run.status, 0) << describe(run);
    // rfind with position 0 looks at the start only, so this tests that the report begins with the
    // heading.
    EXPECT_EQ(run.out.rfind(std::string("BLOCK012") + kFullwidthColon + "\n", 0), 0u);
    EXPECT_THAT(run.out, HasSubstr("|BLOCK3    |Never |KeyA/B|KeyA/B|KeyA/B|KeyA/B|KeyA/B|\n"));
    std::string rule;
    for (int i = 0; i < 28; ++i) rule += kEmDash;
    EXPECT_THAT(run.out, HasSubstr("\n" + rule + "\n"));
    // 922 bytes of the library; 9 rules of 28 or 27 dashes (248) and 2 colons, each one byte
    // longer in UTF-8.
    EXPECT_EQ(run.out.size(), 922u + 250u);
    // No reader needed for a computation.
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("virtual reader")));

    const ToolRun raw = tovi({"acl", "FF078069", "--cp936"});
    EXPECT_EQ(raw.out.size(), 922u);
    // "BLOCK012" fills bytes 0 to 7, so the colon starts at byte 8, here in its two-byte form.
    EXPECT_EQ(raw.out.substr(8, 2), "\xA3\xBA");
}

TEST_F(ToolTest, AclRefusesInconsistentBits) {
    // Each condition bit is stored twice, once inverted. In FF 17 80 the high half of the second
    // byte gives 1 for C1, while the low half of the first, its complement F, gives 0, so the two
    // copies disagree.
    const ToolRun run = tovi({"acl", "FF178069"});
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_THAT(run.err, HasSubstr("inconsistent access bits"));
    EXPECT_EQ(run.out, "");
    // The bits are named as typed, in either form, and not as the library's report.
    for (const char* typed : {"000000", "FF1780", "FF178069"}) {
        const ToolRun bad = tovi({"acl", typed});
        EXPECT_EQ(bad.status, 1) << describe(bad);
        EXPECT_THAT(bad.err,
                    HasSubstr(std::string("tovi: access bits ") + typed + ": inconsistent"))
            << describe(bad);
    }
    // Four digits, nine digits and no argument are malformed command lines and exit with 2. Bits
    // that are well formed but contradict themselves exit with 1, as above.
    EXPECT_EQ(tovi({"acl", "FF07"}).status, 2);
    EXPECT_EQ(tovi({"acl", "FF0780690"}).status, 2);
    EXPECT_EQ(tovi({"acl"}).status, 2);
}

TEST_F(ToolTest, AclEncodeGivesBitsTheLibraryReportsBackAsThoseCodes) {
    // Codes are given for data blocks 0, 1 and 2 and then the trailer, as a digit or as three
    // bits: 6 and 110 are the same. For 6 6 6 3, bit n of each half byte belongs to block n, so C1
    // is 7, C2 is F and C3 is 8. The bytes are then ~C2 ~C1 = 08, C1 ~C3 = 77 and C3 C2 = 8F, with
    // 69 as the fourth byte.
    const struct {
        std::vector<std::string> codes;
        const char* bits;
        const char* trailer_row;
    } cases[] = {
        {{"0", "0", "0", "1"}, "FF078069", "|Never |KeyA/B|KeyA/B|KeyA/B|KeyA/B|KeyA/B|"},
        {{"000", "000", "000", "011"}, "7F078869", "|Never |KeyB  |KeyA/B|KeyB  |Never |KeyB  |"},
        {{"6", "6", "6", "3"}, "08778F69", "|Never |KeyB  |KeyA/B|KeyB  |Never |KeyB  |"},
        {{"110", "001", "000", "101"}, "E695A169", "|Never |Never |KeyA/B|KeyB  |Never |Never |"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"acl", "--encode"};
        args.insert(args.end(), c.codes.begin(), c.codes.end());
        const ToolRun encoded = tovi(args);
        ASSERT_EQ(encoded.status, 0) << describe(encoded);
        EXPECT_EQ(encoded.out, std::string(c.bits) + "\n");
        // The bits go back through the report, which has to name the rights of the trailer code
        // that was encoded. An encoder that put the bits in the wrong places would be noticed here
        // even if the expected string had the same mistake.
        const ToolRun report = tovi({"acl", c.bits, "--report"});
        EXPECT_THAT(report.out, HasSubstr(std::string("|BLOCK3    ") + c.trailer_row)) << c.bits;
    }
    const ToolRun json =
        tovi({"acl", "--encode", "0", "0", "0", "1", "--user-byte", "00", "--json"});
    // --user-byte replaces only the fourth byte: 69 becomes 00 and the three condition bytes stay
    // FF0780.
    EXPECT_EQ(json_of(json)["bits"], "FF078000");
    EXPECT_EQ(json_of(json)["blocks"][3]["code"], "001");
    // 8 does not fit in three bits, and the next line gives three codes where four are needed.
    // Both are usage errors.
    EXPECT_EQ(tovi({"acl", "--encode", "0", "0", "8", "1"}).status, 2);
    EXPECT_EQ(tovi({"acl", "--encode", "0", "0", "1"}).status, 2);
}

TEST_F(ToolTest, AclDrawsAnAsciiTableThatLinesUp) {
    // The rows cover trailers whose key B can be read (001), whose key B is needed for writing
    // (011), and which can never change again (010). In 7F0F08 only C2 is set, and only for block
    // 3, which gives the 010.
    const struct {
        const char* bits;
        std::vector<std::string> rows;
    } cases[] = {
        {"FF078069",
         {"| block 0 | 000  | A or B | A or B | A or B    | A or B    |",
          "| key A             | 001  | never | A     |",
          "| access bits       |      | A     | A     |",
          "| key B             |      | A     | A     |", "Key B can be read, so it is data"}},
        // The field's tools give the 3-byte form: byte 9 holds no condition.
        {"FF0780", {"access bits FF0780", "| key B             |      | A     | A     |"}},
        {"08778F69",
         {"| block 0 | 110  | A or B | B     | B         | A or B    |",
          "| key A             | 011  | never  | B     |",
          "| access bits       |      | A or B | B     |",
          "| key B             |      | never  | B     |"}},
        {"7F0F08",
         {"| key A             | 010  | never | never |",
          "Nothing in the trailer can ever be written again."}},
    };
    for (const auto& c : cases) {
        const ToolRun run = tovi({"acl", c.bits});
        ASSERT_EQ(run.status, 0) << describe(run);
        for (const std::string& row : c.rows) EXPECT_THAT(run.out, HasSubstr(row)) << c.bits;
        // Plain ASCII, and each box's lines as long as its rules.
        std::size_t width = 0;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            // The cast matters where char is signed: a byte of 0x80 or more would be negative
            // there and pass the comparison unnoticed.
            for (char ch : line) EXPECT_LT(static_cast<unsigned char>(ch), 0x80u) << line;
            // Each rule sets the width for the rows after it, so boxes of different widths can
            // follow one another. A row before the first rule would be compared with 0 and fail.
            if (line.rfind("+-", 0) == 0) width = line.size();
            if (line.rfind("|", 0) == 0) {
                EXPECT_EQ(line.size(), width) << c.bits << ": " << line;
            }
        }
    }
    // "access bits " and the bits take 12 + 6 = 18 or 12 + 8 = 20 characters. Past them the two
    // outputs must be equal, because the fourth byte changes no right.
    EXPECT_EQ(tovi({"acl", "FF0780"}).out.substr(18), tovi({"acl", "FF078069"}).out.substr(20));
}

TEST_F(ToolTest, AclJsonCarriesTheCodesAndTheReport) {
    const auto json = json_of(tovi({"acl", "08778F69", "--json"}));
    EXPECT_EQ(json["bits"], "08778F69");
    // Bit 0 of C1 = 7, C2 = F and C3 = 8 is 1, 1 and 0, which is the code 110 of block 0.
    EXPECT_EQ(json["blocks"][0]["code"], "110");
    EXPECT_EQ(json["blocks"][0]["rights"], "read AB, write B, increment B, decrement AB");
    EXPECT_THAT(json["report"].get<std::string>(), HasSubstr(kEmDash));
}

TEST_F(ToolTest, PinConfirmsMatchingEntriesAndRefusesOthers) {
    // The two --sim-pin options supply the first and the second entry. --show is what the clear
    // PIN in the result is asked for with.
    const ToolRun same =
        tovi({"--sim-pin", "1234", "--sim-pin", "1234", "pin", "--json", "--show"});
    ASSERT_EQ(same.status, 0) << describe(same);
    // Compares the whole object, so an additional field would fail the test as a wrong value
    // would.
    EXPECT_EQ(json_of(same), (nlohmann::json{{"match", true}, {"length", 4}, {"pin", "1234"}}));
    const ToolRun differ = tovi({"--sim-pin", "1234", "--sim-pin", "4321", "pin"});
    EXPECT_EQ(differ.status, 1) << describe(differ);
    EXPECT_THAT(differ.err, HasSubstr("the two entries differ"));
    // A mismatch must not give away what was typed.
    EXPECT_THAT(differ.out, ::testing::Not(HasSubstr("1234")));
    // With no --sim-pin the reader has no entry to deliver, which is a failure of its own and not
    // a mismatch.
    const ToolRun none = tovi({"pin"});
    EXPECT_EQ(none.status, 1) << describe(none);
    EXPECT_THAT(none.err, HasSubstr("PIN entry: no PIN entry waiting (reader status 0x0C)"));
}

TEST_F(ToolTest, EveryCommandHelpSaysWhatItDoesWithAnExample) {
    const ToolRun top = tovi({"--help"});
    ASSERT_EQ(top.status, 0) << describe(top);
    const std::vector<std::vector<std::string>> commands = {{"uid"},
                                                            {"read"},
                                                            {"write"},
                                                            {"read-sector"},
                                                            {"dump"},
                                                            {"restore"},
                                                            {"value", "init"},
                                                            {"value", "get"},
                                                            {"value", "add"},
                                                            {"value", "sub"},
                                                            {"keys"},
                                                            {"access"},
                                                            {"acl"},
                                                            {"beep"},
                                                            {"reset"},
                                                            {"pin"},
                                                            {"eeprom", "read"},
                                                            {"eeprom", "write"},
                                                            {"view"},
                                                            {"diff"}};
    // Taken by value because --help is appended to it below.
    for (std::vector<std::string> command : commands) {
        // The line break and two spaces in front tie the name to the start of a list line, and the
        // space after it keeps "read" from being satisfied by "read-sector". For a command of two
        // words only the first is looked for, as the top level lists only that.
        EXPECT_THAT(top.out, HasSubstr("\n  " + command[0] + " ")) << command[0];
        command.push_back("--help");
        const ToolRun help = tovi(command);
        EXPECT_EQ(help.status, 0) << describe(help);
        EXPECT_THAT(help.out, HasSubstr("Example: tovi ")) << command[0];
    }
}

// Generous: the virtual reader's thread competes with a loaded machine.
constexpr std::chrono::seconds kAnswerOut{30};

// A virtual reader of the test's own, reached through --port.
class PortTest : public ToolTest {
  protected:
    // Puts --port in front and leaves the line rate to tovi(), so the tool talks to server_ and
    // not to its built-in reader.
    ToolRun on_port(std::vector<std::string> args) {
        args.insert(args.begin(), {"--port", server_.path()});
        return tovi(std::move(args));
    }
    sim::LineServer server_{sim::ReaderModel(), unpaced()};
};

TEST_F(PortTest, CommandsReachTheNamedPortAndNoBuiltInReaderStarts) {
    const ToolRun uid = on_port({"uid"});
    ASSERT_EQ(uid.status, 0) << describe(uid);
    EXPECT_EQ(uid.out, "1A2B3C4D\n");
    // An empty standard error also means no notice of the built-in reader, so that one was not
    // started.
    EXPECT_EQ(uid.err, "");
    ASSERT_EQ(on_port({"write", "6", "CAFEBABE000000000000000000000000"}).status, 0);
    // Looks at the card inside the server, not at what the tool reports, so the write must have
    // gone through the named port.
    EXPECT_EQ(hex_of(server_.card()->block(6)), "CAFEBABE000000000000000000000000");
}

TEST_F(PortTest, TheEnvironmentNamesThePortToo) {
    ::setenv("TOVI_PORT", server_.path().c_str(), 1);
    // The result is kept and the variable removed before anything is asserted. An ASSERT in
    // between would return early and leave TOVI_PORT set for later tests in this process.
    const ToolRun run = tovi({"uid"});
    ::unsetenv("TOVI_PORT");
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(run.err, "");
}

TEST_F(PortTest, BeepResetAndPinSoundOnTheReader) {
    // The reader answers beep and reset, and nobody reads those answers: the next command's
    // purge drops them, but only what has arrived by then. A reader still answering when the
    // next command purges would hand that command the stale answer as its own reply (as a
    // real reader would to a host that does not wait), so wait until each answer is out.
    ASSERT_EQ(on_port({"beep", "0x1E"}).status, 0);
    ASSERT_TRUE(server_.wait_for_requests(1, kAnswerOut));
    ASSERT_EQ(on_port({"reset"}).status, 0);
    // The count goes on from the beep, so 2 stands for the beep and the reset together.
    ASSERT_TRUE(server_.wait_for_requests(2, kAnswerOut));
    // The tool asks for the PIN twice and compares, so two equal entries have to be queued. A
    // match is what leads to the ok sound expected below.
    ASSERT_TRUE(server_.queue_pin("42"));
    ASSERT_TRUE(server_.queue_pin("42"));
    const ToolRun pin = on_port({"pin"});
    ASSERT_EQ(pin.status, 0) << describe(pin);
    ASSERT_TRUE(server_.wait_for_events(3, kAnswerOut));
    // The order is part of the check: the beep with its parameter 0x1E, then the reset, then the
    // sound.
    const std::vector<sim::Event> expected = {
        {sim::EventKind::buzzer, 0x1E}, {sim::EventKind::reset, 0}, {sim::EventKind::ok_sound, 0}};
    EXPECT_EQ(server_.events(), expected);
}

TEST_F(PortTest, EepromWriteThenRead) {
    const ToolRun write = on_port({"eeprom", "write", "0x40", "CA FE BA BE"});
    ASSERT_EQ(write.status, 0) << describe(write);
    // 64 is 0x40, the address just written, so hex and decimal addresses must mean the same cell.
    // The spaces in the written data are no part of it either.
    const ToolRun read = on_port({"eeprom", "read", "64", "4", "--json"});
    ASSERT_EQ(read.status, 0) << describe(read);
    EXPECT_EQ(json_of(read), (nlohmann::json{{"address", 64}, {"data", "CAFEBABE"}}));
    // 0x30 is one below the first writable address, and the tool refuses it by itself with exit
    // status 2.
    const ToolRun reserved = on_port({"eeprom", "write", "0x30", "00"});
    EXPECT_EQ(reserved.status, 2);
    EXPECT_THAT(reserved.err, HasSubstr("ADDR 0x30: the EEPROM takes writes at 0x31 to 0x7D"));
    // Address 0x7F and count 8 are each within the tool's own ranges, but together they run past
    // the end. Only the reader turns that down, so the exit status is 1 and not 2.
    const ToolRun too_long = on_port({"eeprom", "read", "0x7F", "8"});
    EXPECT_EQ(too_long.status, 1);
    // A reader on a port is not ours: its status byte by number, our reader's meaning at most.
    EXPECT_THAT(too_long.err, HasSubstr("reader status 0x0D (the virtual reader would mean: "
                                        "EEPROM address or length out of range)"));
}

TEST_F(PortTest, ASilentReaderIsNoReplyFromTheReader) {
    sim::LineFaults faults;
    faults.silent = true;
    // Faults have to be set before the run, as they act on the requests the server receives from
    // then on.
    server_.set_faults(faults);
    const ToolRun run = on_port({"uid", "--json"});
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_THAT(run.err, HasSubstr("tovi: request: no reply from the reader (18)"));
    // The number in the JSON object is the one the text shows in brackets, so a script and a
    // person see the same code.
    EXPECT_EQ(json_of(run)["error"]["code"], 18);
    EXPECT_EQ(json_of(run)["error"]["step"], "request");
}

// Unlike the silent reader, which leaves the tool without an answer (18), a line that hangs up
// makes the writing itself fail (17).
TEST_F(PortTest, AReaderThatGoesAwayCannotBeWrittenTo) {
    sim::LineFaults faults;
    faults.hang_up_on_request = true;
    server_.set_faults(faults);
    const ToolRun run = on_port({"uid"});
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_THAT(run.err, HasSubstr("tovi: request: could not write to the port (17)"));
}

TEST_F(PortTest, TracePrintsEveryFrameOnARealPort) {
    const ToolRun run = on_port({"--trace", "uid"});
    ASSERT_EQ(run.status, 0) << describe(run);
    // The trace goes to standard error, so standard output still holds nothing but the result.
    EXPECT_EQ(run.out, "1A2B3C4D\n");
    // The library's trace, not the virtual reader's: this reader is only a device to tovi.
    EXPECT_THAT(run.err, HasSubstr("-> 60410126<ETX>  request idle cards\n"));
    EXPECT_THAT(run.err, HasSubstr("<- 6000041A2B3C4D<ETX>  ok: 1A2B3C4D\n"));
    // The serial number in the select is the one from the reply above, so the frames are those of
    // a real exchange in its order.
    EXPECT_THAT(run.err, HasSubstr("-> 6043041A2B3C4D<ETX>  select 1A2B3C4D\n"));
    EXPECT_EQ(on_port({"uid"}).err, "") << "off unless asked for";
}

TEST_F(PortTest, TraceShowsAReplyThatNeverCame) {
    sim::LineFaults faults;
    faults.silent = true;
    server_.set_faults(faults);
    const ToolRun run = on_port({"--trace", "uid"});
    EXPECT_EQ(run.status, 1) << describe(run);
    // Both lines are matched as one string: the missing reply must be noted directly after the
    // request it belongs to.
    EXPECT_THAT(run.err,
                HasSubstr("-> 60410126<ETX>  request idle cards\n<- (nothing)  no reply\n"));
}

// A reader's status byte is an answer, whatever its number: 0x11 and 0x12 were once also the
// library's "could not write" and "no reply", and must not end a wait as a dead link would.
class StatusNotALinkFailureTest : public PortTest, public ::testing::WithParamInterface<int> {};

TEST_P(StatusNotALinkFailureTest, UidWaitGoesOnAsking) {
    sim::LineFaults faults;
    faults.status_override = static_cast<std::uint8_t>(GetParam());
    // The override ends after these two replies. The reader then answers as usual, so the run can
    // succeed only if the tool went on asking after the first request had failed.
    faults.replies = 2;  // both tries of the first request
    server_.set_faults(faults);
    const ToolRun run = on_port({"uid", "--wait"});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(run.out, "1A2B3C4D\n");
}

// 0x11 is 17 and 0x12 is 18, the same numbers that the messages for a failed write and a missing
// reply carry in brackets.
INSTANTIATE_TEST_SUITE_P(Statuses, StatusNotALinkFailureTest, ::testing::Values(0x11, 0x12));

// There is no --wait here, so the status ends the run. It must be reported as the reader's answer,
// although 0x11 equals the 17 of a failed write.
TEST_F(PortTest, AStatusOf0x11IsTheReadersNotAPortFailure) {
    sim::LineFaults faults;
    faults.status_override = 0x11;
    server_.set_faults(faults);
    const ToolRun run = on_port({"uid", "--json"});
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_THAT(run.err, HasSubstr("tovi: request: reader status 0x11"));
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("could not write")));
}

TEST_F(ToolTest, APortThatDoesNotOpenIsNamed) {
    const ToolRun run = tovi({"--port", "/dev/no-such-reader", "uid"});
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_THAT(run.err, HasSubstr("open /dev/no-such-reader: the port did not open"));
    // Naming a port and a card file together is a usage error with exit status 2. It is found
    // before the port is tried, as that would have ended with 1.
    const ToolRun card = tovi({"--port", "/dev/no-such-reader", "--card", "x.mfd", "uid"});
    EXPECT_EQ(card.status, 2) << describe(card);
}

}  // namespace
}  // namespace tovi::cli::testing

namespace tovi::cli::testing {
namespace {

// After a refused read the card is idle; the reader still holds the key: the road back is the
// request, the select of the known serial number and the authentication, with no key load.
TEST(RoadBack, ARefusedReadCostsNoKeyLoad) {
    sim::Card card = sim::Card::fresh(sim::kDefaultUid);
    // Sector 1, block 4 readable by key B only (code 011 for data block 0).
    set_trailer(card, 1, "FFFFFFFFFFFF", "EF069169", "FFFFFFFFFFFF");
    std::mutex mutex;
    std::vector<std::string> requests;
    sim::LineServerOptions options;
    // Keeps the requests of the tool as text and skips the reader's replies. The lock is needed
    // because the server can call this while the test is doing something else.
    options.trace = [&](const sim::TraceEntry& entry) {
        if (!entry.from_host) return;
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(sim::describe_request(entry.frame));
    };
    // Declared after the mutex and the list, so it is destroyed before them and its callback never
    // refers to something already gone.
    sim::LineServer server(sim::ReaderModel(card), options);
    TempDir dir;
    const ToolRun run =
        run_tovi({"--port", server.path(), "--baud", "115200", "read-sector", "1"}, dir.path());
    ASSERT_EQ(run.status, 0) << describe(run);
    // Stopped before the lock is taken: with the lock held, stopping could wait for a callback
    // that is itself waiting for the lock.
    server.stop();
    std::lock_guard<std::mutex> lock(mutex);
    const auto refused = std::find(requests.begin(), requests.end(), "read block 4");
    ASSERT_NE(refused, requests.end());
    // The search starts after the refused read, which is known to exist by now. Everything
    // strictly between the two reads is the way back.
    const auto next_read = std::find(refused + 1, requests.end(), "read block 5");
    ASSERT_NE(next_read, requests.end());
    const std::vector<std::string> road(refused + 1, next_read);
    // Exactly three steps: a key load, or a second attempt at one of them, would make it more. The
    // size is asserted first because the lines below index the list.
    ASSERT_EQ(road.size(), 3u) << ::testing::PrintToString(road);
    EXPECT_EQ(road[0], "request idle cards");
    // Only the beginning is compared, as the serial number and the key details that follow do not
    // matter here.
    EXPECT_EQ(road[1].rfind("select ", 0), 0u);
    EXPECT_EQ(road[2].rfind("authenticate ", 0), 0u);
}

}  // namespace
}  // namespace tovi::cli::testing

namespace tovi::cli::testing {
namespace {

using ::testing::HasSubstr;

// A virtual reader of the test's own that sends the tool SIGINT when it sees `request`: Ctrl-C
// at a known point of the run.
class InterruptTest : public ToolTest {
  protected:
    // Has to be called before run(), which takes the port's path from the server made here. The
    // server is made this late because the card and the request differ from test to test.
    void start(const sim::Card& card, const std::string& request) {
        sim::LineServerOptions options;
        // `request` is captured by value because the callback outlives this call.
        options.trace = [this, request](const sim::TraceEntry& entry) {
            // The test for a positive pid matters: kill with 0 would send SIGINT to the whole
            // process group, the test program included.
            if (entry.from_host && sim::describe_request(entry.frame) == request && pid_ > 0) {
                ::kill(pid_, SIGINT);
            }
        };
        server_ = std::make_unique<sim::LineServer>(sim::ReaderModel(card), options);
    }
    ToolRun run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--port", server_->path(), "--baud", "115200"});
        // Stores the process id as soon as the tool runs, which arms the callback set up by
        // start().
        return run_tovi(args, folder(), [this](int pid) { pid_ = pid; });
    }
    std::unique_ptr<sim::LineServer> server_;
    // Atomic because it is written by the test and read by the server's callback; 0 means that no
    // tool is running yet.
    std::atomic<int> pid_{0};
};

TEST_F(InterruptTest, CtrlCDuringADumpSavesWhatWasReadAndTheKeysFound) {
    // The signal is sent when the request for block 9 is seen, thus before its answer, with the
    // read still open.
    start(sim::Card::fresh(sim::kDefaultUid), "read block 9");
    const ToolRun dump = run({"dump", "-o", "part.json", "--no-default-keys"});
    EXPECT_EQ(dump.status, 130) << describe(dump);
    EXPECT_THAT(dump.err, HasSubstr("dump stopped by Ctrl-C"));
    const auto json = parse_json_or_discarded(read_all(file("part.json")));
    ASSERT_FALSE(json.is_discarded()) << read_all(file("part.json"));
    // 32 zero digits are the 16 zero bytes of a fresh block. The value shows that the reply to the
    // interrupted read was still taken in and saved.
    EXPECT_EQ(json["blocks"]["9"], std::string(32, '0')) << "the read under way is finished";
    const auto unknown = json["UnknownBlocks"];
    // Block 63 was never reached, so the file has to list it as unknown and not pass it off as
    // read.
    EXPECT_NE(std::find(unknown.begin(), unknown.end(), 63), unknown.end()) << json_text(unknown);
    // No --keys-out was given: the key file takes its name from part.json, and it is written even
    // though the dump was cut short.
    EXPECT_THAT(read_all(file("part.keys")), HasSubstr("FFFFFFFFFFFF\n"));
}

TEST_F(InterruptTest, CtrlCDuringARestoreFinishesTheBlockAndSaysWhatWasWritten) {
    sim::Card source = sim::Card::fresh(sim::kDefaultUid);
    // Block 0 and the 16 trailers are left out, which leaves 47 data blocks of 0xAA bytes. The
    // target card is all zeros there, so every block shows whether it was written.
    for (int block = 1; block < sim::kBlockCount; ++block) {
        if (!sim::is_trailer(block)) source.set_block(block, block_of(std::string(32, 'A')));
    }
    save("source.mfd", source);
    // The whole request text is compared, data included, so the signal comes with this very write
    // and not with an earlier access to block 9.
    start(sim::Card::fresh(sim::kDefaultUid), "write block 9: " + std::string(32, 'A'));
    const ToolRun restore = run({"restore", "source.mfd", "--no-default-keys"});
    EXPECT_EQ(restore.status, 130) << describe(restore);
    EXPECT_THAT(restore.err, HasSubstr("restore stopped by Ctrl-C after"));
    EXPECT_THAT(restore.out, HasSubstr("not written (not reached: stopped by Ctrl-C)"));
    // The server is stopped before its card is examined, so that nothing can change the card
    // during the checks.
    server_->stop();
    EXPECT_EQ(hex_of(server_->card()->block(9)), std::string(32, 'A'));
    // Blocks 9 and 10 lie in the same sector and mark the exact border: the write under way was
    // completed and the next one was not begun.
    EXPECT_EQ(hex_of(server_->card()->block(10)), std::string(32, '0'));
}

}  // namespace
}  // namespace tovi::cli::testing
