// The files tovi writes, as a person at a reader keeps them: a save that cannot finish (a disk
// that fills) leaves the old file whole, says the system's reason and fails with exit 1.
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
