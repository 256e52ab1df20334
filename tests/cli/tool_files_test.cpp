// The files tovi writes, as a person at a reader keeps them: a save that cannot finish (a disk
// that fills) leaves the old file whole, says the system's reason and fails with exit 1.
#include <unistd.h>

#include <filesystem>

#include "tool_fixture.h"

namespace tovi::cli::testing {
namespace {

using ::testing::HasSubstr;

std::size_t entries_in(const std::string& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

TEST_F(ToolTest, ADumpThatDoesNotFitKeepsTheOldDumpAndKeyList) {
    save("card.mfd", sim::Card::fresh(sim::kDefaultUid));
    write_all(file("out.json"), "the dump of yesterday");
    write_all(file("out.keys"), "A0A1A2A3A4A5\n");
    // A JSON dump is several kilobytes; the key list would fit.
    const ToolRun run =
        tovi_with_file_limit({"--card", file("card.mfd"), "dump", "-o", "out.json"}, 2048);
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_THAT(run.err, HasSubstr("File too large"));
    EXPECT_EQ(read_all(file("out.json")), "the dump of yesterday");
    EXPECT_EQ(read_all(file("out.keys")), "A0A1A2A3A4A5\n");
    EXPECT_EQ(entries_in(folder()), 3u) << "no temporary is left behind";
}

TEST_F(ToolTest, ACardFileThatDoesNotFitIsKeptAsItWas) {
    ASSERT_EQ(on_card("card.json", {"uid"}).status, 0);
    const std::string before = read_all(file("card.json"));
    const ToolRun run = tovi_with_file_limit(
        {"--card", file("card.json"), "write", "4", "00112233445566778899AABBCCDDEEFF"},
        static_cast<long>(before.size() / 2));
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_THAT(run.err, HasSubstr("File too large"));
    EXPECT_THAT(run.err, HasSubstr("the file is as it was"));
    EXPECT_EQ(read_all(file("card.json")), before);
    // With room, the same write is kept.
    ASSERT_EQ(on_card("card.json", {"write", "4", "00112233445566778899AABBCCDDEEFF"}).status, 0);
    EXPECT_THAT(read_all(file("card.json")), HasSubstr("00112233445566778899AABBCCDDEEFF"));
}

TEST_F(ToolTest, OutputsThatCannotBeWrittenAreRefusedBeforeTheCardWithTheReason) {
    std::filesystem::create_directory(file("folder.json"));
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"dump", "-o", file("folder.json")}, "is a folder"},
        {{"dump", "-o", file("no/such/card.mfd")}, "No such file or directory"},
        {{"dump", "--keys-out", file("folder.json")}, "is a folder"},
        {{"view", file("folder.json")}, "is a folder"},
        {{"view", file("missing.json")}, "No such file or directory"},
    };
    for (const Case& c : cases) {
        const ToolRun run = on_card("card.mfd", c.args);
        EXPECT_EQ(run.status, 2) << c.args[0] << " " << c.args[2] << describe(run);
        EXPECT_THAT(run.err, HasSubstr(c.reason)) << c.args[2];
    }
}

}  // namespace
}  // namespace tovi::cli::testing

namespace tovi::cli::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Two options naming one file are refused before the reader is started: nothing is read from
// the card, and no file changes.
TEST_F(ToolTest, TwoOptionsNamingOneFileAreRefusedBeforeTheFirstExchange) {
    save("card.mfd", sim::Card::fresh(sim::kDefaultUid));
    write_all(file("site.keys"), "A0A1A2A3A4A5\n");
    write_all(file("real.json"), "a dump to keep");
    ASSERT_EQ(::symlink("real.json", file("link.json").c_str()), 0);
    ASSERT_EQ(::link(file("site.keys").c_str(), file("hard.keys").c_str()), 0);
    const std::vector<std::vector<std::string>> cases = {
        // The key list beside -o is the dictionary the search reads.
        {"dump", "--keys", "site.keys", "-o", "site.json"},
        {"dump", "-o", "both.json", "--keys-out", "both.json"},
        {"dump", "-o", "card.mfd"},
        // The same inode under another name.
        {"dump", "-o", "link.json", "--keys-out", "real.json"},
        {"dump", "--keys", "hard.keys", "--keys-out", "site.keys"},
        {"dump", "--keys", "site.keys", "-o", "out.json", "--keys-out", "./site.keys"},
    };
    const std::string card_before = read_all(file("card.mfd"));
    for (const auto& args : cases) {
        const ToolRun run = on_card("card.mfd", args);
        EXPECT_EQ(run.status, 2) << describe(run);
        EXPECT_THAT(run.err, HasSubstr("are the same file")) << args[2];
        EXPECT_THAT(run.err, Not(HasSubstr("virtual reader"))) << "before the reader started";
    }
    EXPECT_EQ(read_all(file("card.mfd")), card_before);
    EXPECT_EQ(read_all(file("site.keys")), "A0A1A2A3A4A5\n");
    EXPECT_EQ(read_all(file("real.json")), "a dump to keep");
    EXPECT_FALSE(std::filesystem::exists(file("both.json")));
}

// The key list beside -o, a name the user did not give, never replaces a file that is no key
// list of this card: it goes to NAME-1.keys, as the field's tools do, unless --force.
TEST_F(ToolTest, TheKeyListBesideTheDumpKeepsAFileThatIsNotThisCardsList) {
    save("card.mfd", sim::Card::fresh(sim::kDefaultUid));
    write_all(file("out.keys"), "# my dictionary\nA0A1A2A3A4A5\n");
    const ToolRun first = on_card("card.mfd", {"dump", "-o", "out.json"});
    ASSERT_EQ(first.status, 0) << describe(first);
    EXPECT_EQ(read_all(file("out.keys")), "# my dictionary\nA0A1A2A3A4A5\n");
    EXPECT_THAT(read_all(file("out-1.keys")), HasSubstr("# keys found on card 1A2B3C4D"));
    EXPECT_THAT(first.err, HasSubstr("the keys go to out-1.keys"));
    // This card's own list from an earlier dump is simply brought up to date.
    ASSERT_EQ(on_card("card.mfd", {"dump", "-o", "again.mfd"}).status, 0);
    ASSERT_EQ(on_card("card.mfd", {"dump", "-o", "again.mfd"}).status, 0);
    EXPECT_FALSE(std::filesystem::exists(file("again-1.keys")));
    // --force replaces whatever is there.
    ASSERT_EQ(on_card("card.mfd", {"dump", "-o", "out.json", "--force"}).status, 0);
    EXPECT_THAT(read_all(file("out.keys")), HasSubstr("# keys found on card 1A2B3C4D"));
}

}  // namespace
}  // namespace tovi::cli::testing

namespace tovi::cli::testing {
namespace {

using ::testing::HasSubstr;

TEST_F(ToolTest, MessagesSayWhatIsWrongAndWhatWasMeant) {
    write_all(file("short.bin"), std::string(100, '\xA5') + std::string(1, '\0'));
    const struct {
        std::vector<std::string> args;
        int status;
        const char* said;
    } cases[] = {
        {{"dump", "--keys", "short.bin"}, 2, "101 bytes, where one holds 6 bytes a key"},
        {{"dupm"}, 2, "unknown command \"dupm\"; did you mean dump?"},
        {{"restor", "x.mfd"}, 2, "did you mean restore?"},
        {{"frobnicate"}, 2, "unknown command \"frobnicate\"\n"},
    };
    for (const auto& c : cases) {
        const ToolRun run = tovi(c.args);
        EXPECT_EQ(run.status, c.status) << describe(run);
        EXPECT_THAT(run.err, HasSubstr(c.said)) << describe(run);
    }
    const ToolRun version = tovi({"--version", "--json"});
    EXPECT_EQ(version.status, 0) << describe(version);
    EXPECT_EQ(json_of(version)["version"].get<std::string>().rfind("1.", 0), 0u) << version.out;
    const auto help = json_of(tovi({"--json", "help", "value"}));
    EXPECT_EQ(help["command"], "tovi value") << json_text(help);
    EXPECT_EQ(help["commands"], nlohmann::json::array({"init", "get", "add", "sub"}));
    EXPECT_THAT(help["help"].get<std::string>(), HasSubstr("Usage: tovi value"));
}

}  // namespace
}  // namespace tovi::cli::testing

namespace tovi::cli::testing {
namespace {

using ::testing::HasSubstr;

// `access` takes the 6-digit form `acl` takes: bytes 6 to 8, byte 9 kept as the card holds it.
TEST_F(ToolTest, AccessTakesSixDigitsAndKeepsTheCardsByteNine) {
    sim::Card card = sim::Card::fresh(sim::kDefaultUid);
    set_trailer(card, 1, "FFFFFFFFFFFF", "FF0780C3", "FFFFFFFFFFFF");
    save("card.mfd", card);
    const ToolRun run = on_card("card.mfd", {"access", "1", "7F0788"});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_THAT(run.out, HasSubstr("access bits FF0780C3 -> 7F0788C3"));
    EXPECT_EQ(hex_of(load("card.mfd").block(7)).substr(12, 8), "7F0788C3");
    EXPECT_EQ(on_card("card.mfd", {"access", "1", "7F07"}).status, 2);
}

}  // namespace
}  // namespace tovi::cli::testing
