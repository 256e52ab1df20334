// What tovi says before and around the work: help and version, parser errors, ranges checked
// before the reader is started, the reasons a port does not open, the card file, -q, and the
// reader's status bytes named only for the built-in reader.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "tool_fixture.h"
#include "tovi_sim/line_server.h"

namespace tovi::cli::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kData = "00112233445566778899AABBCCDDEEFF";

// One command line and what it must lead to. The two texts are looked for as substrings, so an
// empty one matches whatever was printed and does not demand an empty stream.
struct Said {
    std::vector<std::string> args;
    int status;
    const char* out;  // a part of standard output
    const char* err;  // a part of standard error
};

class SaidTest : public ToolTest, public ::testing::WithParamInterface<Said> {};

TEST_P(SaidTest, PrintsItAndExitsSo) {
    const ToolRun run = tovi(GetParam().args);
    EXPECT_EQ(run.status, GetParam().status) << describe(run);
    EXPECT_THAT(run.out, HasSubstr(GetParam().out)) << describe(run);
    EXPECT_THAT(run.err, HasSubstr(GetParam().err)) << describe(run);
    // Every message is tovi's, however it came about.
    if (!run.err.empty()) {
        EXPECT_THAT(run.err, StartsWith("tovi: ")) << describe(run);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, SaidTest,
    ::testing::Values(
        Said{{"--version"}, 0, "tovi 1.", ""},
        Said{{"help"}, 0, "Usage: tovi [OPTIONS] SUBCOMMAND", ""},
        Said{{"help", "value", "get"}, 0, "Example: tovi value get 5", ""},
        Said{{"help", "value", "get"}, 0, "Usage: tovi value get [OPTIONS] BLOCK", ""},
        Said{{"help", "dump"}, 0, "Usage: tovi dump [OPTIONS]", ""},
        Said{{"help", "frobnicate"}, 2, "", "tovi: help: unknown command \"frobnicate\""},
        Said{{"frobnicate"}, 2, "", "tovi: unknown command \"frobnicate\""},
        Said{{}, 2, "", "tovi: give a command"}, Said{{"read", "4", "--frob"}, 2, "", "--frob"},
        Said{{"--baud", "0", "uid"}, 2, "", "from 50 to 4000000 (the reader's, often 9600"},
        Said{{"beep"}, 0, "buzzer request sent (the reader does not confirm it)", ""},
        Said{{"-q", "uid"}, 0, "1A2B3C4D", ""}));

// The first run succeeds, so with -q nothing at all is left for standard error. The second asks
// for a key the card does not have, which shows that -q drops the notice but keeps the reason for
// exit status 1.
TEST_F(ToolTest, QuietLeavesOutTheNoticeOfTheBuiltInReaderButNotErrors) {
    EXPECT_EQ(tovi({"-q", "uid"}).err, "");
    const ToolRun refused = tovi({"-q", "read", "4", "-k", "A0A1A2A3A4A5"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("authentication failed"));
    EXPECT_THAT(refused.err, Not(HasSubstr("virtual reader")));
}

// A script that asked for JSON reads a parser error as it reads every other failure.
TEST_F(ToolTest, AParserErrorUnderJsonIsAnErrorObjectToo) {
    // The cases put --json before the command and also at the very end, after the options that
    // conflict, so the error format cannot depend on the parser having met --json before the
    // mistake.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--json", "read"}, "BLOCK is required"},
        {{"--json", "frobnicate"}, "unknown command \"frobnicate\""},
        {{"read", "4", "-a", "-b", "--json"}, "-a excludes -b"},
        {{"--json", "--baud", "0", "uid"}, "from 50 to 4000000"},
    };
    for (const auto& c : cases) {
        const ToolRun run = tovi(c.args);
        EXPECT_EQ(run.status, 2) << describe(run);
        const auto json = json_of(run);
        // json_of gives a discarded value, not an exception, when the output is not JSON. Stopping
        // here keeps the lookups below from indexing something that is no object.
        ASSERT_TRUE(json.is_object()) << describe(run);
        EXPECT_EQ(json["error"]["step"], "arguments") << describe(run);
        EXPECT_THAT(json["error"]["message"].get<std::string>(), HasSubstr(c.message));
    }
    // Without --json standard output stays empty.
    EXPECT_EQ(tovi({"read"}).out, "");
}

TEST_F(ToolTest, ABaudRateOutOfRangeIsOneShortLine) {
    // tovi() has already put --baud 115200 in front, so this command line names the option twice,
    // and the 0 given later is the one that must be refused. The limit of 200 bytes keeps the
    // message from growing into a list of allowed rates.
    const ToolRun run = tovi({"--baud", "0", "uid"});
    EXPECT_LT(run.err.size(), 200u) << run.err;
}

// Out of range, and refused before the reader starts: no notice of the built-in reader, the
// card as it was, the number echoed as typed.
struct OutOfRange {
    std::vector<std::string> args;
    const char* message;
};

// Needs the card file as well as the parameter, so that each refused command can be shown to have
// left the card alone.
class OutOfRangeTest : public ToolTest, public ::testing::WithParamInterface<OutOfRange> {};

TEST_P(OutOfRangeTest, IsAUsageErrorBeforeTheFirstExchange) {
    const sim::Card before = sim::Card::fresh(sim::kDefaultUid);
    // The file is saved before the run so that there is a known card to compare with afterwards;
    // on_card alone would let the run itself create it.
    save("card.mfd", before);
    const ToolRun run = on_card("card.mfd", GetParam().args);
    EXPECT_EQ(run.status, 2) << describe(run);
    EXPECT_THAT(run.err, HasSubstr(GetParam().message));
    EXPECT_THAT(run.err, Not(HasSubstr("virtual reader")));
    EXPECT_TRUE(load("card.mfd") == before);
}

// Most cases sit just past a limit: 0x40 is 64, one above the last block, and a count of 31 is one
// above 30. A value block ends at 62 because 0x3F, block 63, is the last sector's trailer, just as
// block 7 = 4 * 1 + 3 is the trailer of sector 1.
INSTANTIATE_TEST_SUITE_P(
    Ranges, OutOfRangeTest,
    ::testing::Values(
        OutOfRange{{"read", "0"}, "BLOCK 0: the reader reads no block 0"},
        OutOfRange{{"read", "0x40"}, "BLOCK 0x40: a block of the card is 0 to 63"},
        OutOfRange{{"read", "four"}, "BLOCK \"four\": not a number"},
        OutOfRange{{"write", "64", kData}, "BLOCK 64: a block of the card is 0"},
        OutOfRange{{"read-sector", "16"}, "SECTOR 16: a sector is 0 to 15"},
        OutOfRange{{"access", "0x10", "FF078069"}, "SECTOR 0x10: a sector is 0"},
        OutOfRange{{"keys", "16", "--new-a", "A0A1A2A3A4A5", "--new-b", "B0B1B2B3B4B5"},
                   "SECTOR 16"},
        OutOfRange{{"value", "init", "7", "1"}, "BLOCK 7: a sector trailer"},
        OutOfRange{{"value", "get", "0"}, "BLOCK 0: a value block is 1 to 62"},
        OutOfRange{{"value", "add", "0x3F", "1"}, "BLOCK 0x3F: a value block"},
        OutOfRange{{"value", "get", "5", "--layout", "big"}, "--layout: tovi"},
        OutOfRange{{"eeprom", "read", "0x80", "1"}, "ADDR 0x80: the EEPROM reads at 0 to 0x7F"},
        OutOfRange{{"eeprom", "read", "0", "31"}, "COUNT 31: 1 to 30 bytes"},
        OutOfRange{{"eeprom", "write", "0x7E", "00"}, "ADDR 0x7E"},
        OutOfRange{{"beep", "256"}, "PARAM"}));

TEST_F(ToolTest, ACardFileThatCannotBeWrittenFailsBeforeTheWork) {
    // The folder in this path does not exist, so the file can neither be read nor created. The
    // path is kept in a variable because the message must repeat it exactly.
    const std::string path = file("no-such-dir/card.mfd");
    const ToolRun run = tovi({"--card", path, "write", "4", kData});
    EXPECT_EQ(run.status, 2) << describe(run);
    EXPECT_THAT(run.err, HasSubstr("--card " + path + ": cannot be written"));
    EXPECT_EQ(run.out, "");
}

TEST_F(ToolTest, APinMismatchIsSaidOnce) {
    // The option is given once for each of the two PIN entries, and the values differ on purpose.
    const ToolRun run = tovi({"--sim-pin", "1234", "--sim-pin", "4321", "pin"});
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_EQ(run.out, "");
    const std::string err = run.err;
    std::size_t count = 0;
    // Counts the occurrences of the word by searching again one character after each hit. A
    // substring match alone would also pass if the message were printed twice.
    for (std::size_t at = err.find("differ"); at != std::string::npos;
         at = err.find("differ", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 1u) << err;
}

class PortProblemTest : public ToolTest {
  protected:
    // Each test gets its own fixture object and with it a fresh server, so a lock or a failure in
    // one test does not reach the next.
    sim::LineServer server_{sim::ReaderModel(), unpaced()};
};

TEST_F(PortProblemTest, APortThatDoesNotOpenSaysWhy) {
    write_all(file("plain.txt"), "not a port");
    const struct {
        std::string port;
        const char* reason;
    } cases[] = {
        {"/dev/no-such-reader", "the port did not open: no such device"},
        {file("plain.txt"), "not a serial device"},
        {file(""), "not a serial device"},
    };
    // The expected text holds the path as it was given, so a message that names another port, or
    // none, fails even when its reason is right.
    for (const auto& c : cases) {
        const ToolRun run = tovi({"--port", c.port, "uid"});
        EXPECT_EQ(run.status, 1) << describe(run);
        EXPECT_THAT(run.err, HasSubstr("tovi: open " + c.port + ": ")) << c.port;
        EXPECT_THAT(run.err, HasSubstr(c.reason)) << describe(run);
    }
}

TEST_F(PortProblemTest, APortHeldByAnotherProgramIsInUse) {
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_NONBLOCK
    // keeps the open from waiting for a carrier.
    const int held = ::open(server_.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(held, 0);
    // The lock belongs to this open descriptor and ends when it is closed. The run has to take
    // place between the two, and the last run, after the close, shows that the lock alone was the
    // obstacle.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const ToolRun run = tovi({"--port", server_.path(), "uid"});
    ::close(held);
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_THAT(run.err, HasSubstr("in use by another program"));
    EXPECT_EQ(tovi({"--port", server_.path(), "uid"}).status, 0);
}

// A reader whose field stays empty until the test lays a card on it.
class WaitTest : public ToolTest {
  protected:
    // The nullopt stands in the place of a card: the reader answers requests but finds nothing in
    // its field.
    WaitTest() : server_(sim::ReaderModel(std::nullopt), unpaced()) {}
    // Calls run_tovi directly because tovi() has no way to pass `meanwhile`, which receives the
    // process id of the running tool and acts while the tool is still busy.
    ToolRun wait_run(std::vector<std::string> args, const std::function<void(int)>& meanwhile) {
        args.insert(args.begin(), {"--baud", "115200", "--port", server_.path()});
        return run_tovi(args, "", meanwhile);
    }
    sim::LineServer server_;
};

TEST_F(WaitTest, UidWaitAsksUntilACardAnswers) {
    // An ASSERT inside the lambda returns from the lambda only, not from the test. The 30 seconds
    // are an upper bound, not a delay: the wait ends as soon as six requests have come.
    const ToolRun run = wait_run({"uid", "--wait"}, [this](int) {
        // Several requests into an empty field, then the card.
        ASSERT_TRUE(server_.wait_for_requests(6, std::chrono::seconds(30)));
        server_.insert_card(sim::Card::fresh({0xCA, 0xFE, 0x00, 0x01}));
    });
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(run.out, "CAFE0001\n");
    EXPECT_THAT(run.err, HasSubstr("waiting for a card on the reader (Ctrl-C stops)"));
}

TEST_F(WaitTest, CtrlCStopsTheWait) {
    const ToolRun run = wait_run({"dump", "--wait", "-o", "never.mfd"}, [this](int pid) {
        // The signal is held back until four requests have been seen, so it meets a tool that is
        // already asking and not one that is still starting.
        ASSERT_TRUE(server_.wait_for_requests(4, std::chrono::seconds(30)));
        ::kill(pid, SIGINT);
    });
    // 130 is 128 + 2, the shell's convention for a program ended by SIGINT.
    EXPECT_EQ(run.status, 130) << describe(run);
    EXPECT_THAT(run.err, HasSubstr("stopped waiting: no card came"));
    EXPECT_EQ(run.out, "");
}

TEST_F(WaitTest, WithoutWaitAnEmptyFieldIsNoCard) {
    const ToolRun run = wait_run({"uid"}, nullptr);
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_THAT(run.err, HasSubstr("request: reader status 0x01"));
}

TEST_F(ToolTest, DumpChecksItsOutputPathsBeforeTheFirstExchange) {
    // The first case has a bad dump path. In the second the dump path is good and only the key
    // file's is bad, so both must be checked before work starts, and x.bin must not remain from
    // the check.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"dump", "-o", file("no/such/dir/x.bin")},
          std::vector<std::string>{"dump", "-o", file("x.bin"), "--keys-out", file("no/x.keys")}}) {
        const ToolRun run = tovi(args);
        EXPECT_EQ(run.status, 2) << describe(run);
        EXPECT_THAT(run.err, HasSubstr("cannot be written"));
        EXPECT_THAT(run.err, Not(HasSubstr("virtual reader")));
    }
    // The check leaves nothing behind.
    EXPECT_FALSE(std::ifstream(file("x.bin")).good());
}

// Both runs fail alike, on a wrong key. On a port the number leads and the meaning is only a
// supposition; with the built-in reader the meaning leads and the number follows in brackets.
TEST_F(PortProblemTest, AReaderOnAPortHasItsStatusBytesByNumber) {
    const ToolRun port = tovi({"--port", server_.path(), "read", "4", "-k", "A0A1A2A3A4A5"});
    EXPECT_EQ(port.status, 1);
    EXPECT_THAT(port.err, HasSubstr("reader status 0x03 (the virtual reader would mean: "
                                    "authentication failed)"));
    const ToolRun built_in = tovi({"read", "4", "-k", "A0A1A2A3A4A5"});
    EXPECT_THAT(built_in.err, HasSubstr("authentication failed (reader status 0x03)"));
}

}  // namespace
}  // namespace tovi::cli::testing
