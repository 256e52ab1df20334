// wipe through the real binary: what it writes in each kind of sector, and what it leaves.
#include "tool_fixture.h"

namespace tovi::cli::testing {
namespace {

using ::testing::HasSubstr;

const std::string kFf = "FFFFFFFFFFFF";
const std::string kTransport = "FFFFFFFFFFFFFF078069FFFFFFFFFFFF";
const std::string kData = "00112233445566778899AABBCCDDEEFF";
const std::string kZero(32, '0');

TEST_F(ToolTest, WipeWithoutForceTouchesNothing) {
    const ToolRun run = tovi({"wipe"});
    EXPECT_EQ(run.status, 2) << describe(run);
    EXPECT_THAT(run.err, HasSubstr("give --force"));
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("virtual reader")));
}

TEST_F(ToolTest, WipeResetsOnlySectorsWhoseKeysAreKnown) {
    sim::Card card = sim::Card::fresh(sim::kDefaultUid);
    // Each data block except block 0 gets non-zero content, so a block that reads as zeros
    // afterwards was wiped and one that still holds kData was not.
    for (int block = 1; block < sim::kBlockCount; ++block) {
        if (!sim::is_trailer(block)) card.set_block(block, block_of(kData));
    }
    set_trailer(card, 2, "A0A1A2A3A4A5", "7F078869", "B0B1B2B3B4B5");  // both in the dictionary
    set_trailer(card, 5, "C0C1C2C3C4C5", "FF078069", "C6C7C8C9CACB");  // no key known
    set_trailer(card, 6, kFf, "FF178069", kFf);                        // blocked
    set_trailer(card, 7, kFf, "7F078869", "D0D1D2D3D4D5");             // key B unknown
    set_trailer(card, 8, kFf, "DF078269", kFf);                        // block 33 read-only
    set_trailer(card, 9, kFf, "7F0F0869", kFf);                        // trailer frozen
    // Copied after the last trailer change, because the blocks that must survive the wipe are
    // compared with this state.
    const sim::Card before = card;
    save("card.mfd", card);
    write_all(file("keys.dic"), "A0A1A2A3A4A5\nB0B1B2B3B4B5\n");

    const ToolRun run = on_card("card.mfd", {"wipe", "--force", "--keys", file("keys.dic")});
    EXPECT_EQ(run.status, 1) << describe(run);
    // Five is sectors 5, 6 and 7, left alone, plus 8 and 9, wiped in part: a single block that
    // cannot be written is enough to count its sector.
    EXPECT_THAT(run.err, HasSubstr("5 of 16 sectors not wholly wiped"));
    const struct {
        int sector;
        // Matched as a substring of the output. The texts for sectors 8 and 9 end in a newline, so
        // a second block named on the same line would fail the match.
        const char* line;
    } said[] = {
        {0, "sector 0: wiped (3 blocks written)"},
        {2, "sector 2: wiped (4 blocks written)"},
        {5, "sector 5: left alone: key A not known"},
        {6, "sector 6: left alone: blocked"},
        {7, "sector 7: left alone: key B not known"},
        {8, "sector 8: wiped in part (3 blocks written); block 33 no known key may write it\n"},
        {9,
         "sector 9: wiped in part (3 blocks written); block 39 no known key may write all of "
         "the trailer\n"},
    };
    for (const auto& s : said) EXPECT_THAT(run.out, HasSubstr(s.line)) << s.sector;

    const sim::Card after = load("card.mfd");
    EXPECT_TRUE(after.block(0) == before.block(0));
    for (int sector : {0, 1, 2, 3, 4, 10, 15}) {
        for (int block = sector * 4; block < sector * 4 + 3; ++block) {
            if (block != 0) {
                EXPECT_EQ(hex_of(after.block(block)), kZero) << block;
            }
        }
        // Of the sectors in this list only 2 had its trailer changed above, so it is the one that
        // shows keys and access bytes being put back.
        EXPECT_EQ(hex_of(after.block(sector * 4 + 3)), kTransport) << sector;
    }
    for (int sector : {5, 6, 7}) {
        for (int block = sector * 4; block < sector * 4 + 4; ++block) {
            EXPECT_TRUE(after.block(block) == before.block(block)) << block;
        }
    }
    EXPECT_EQ(hex_of(after.block(32)), kZero);
    // Block 33 keeps its data while blocks 32 and 34 and trailer 35 are reset: one refused block
    // does not stop the rest of the sector, which gives the 3 blocks reported.
    EXPECT_EQ(hex_of(after.block(33)), kData);
    EXPECT_EQ(hex_of(after.block(34)), kZero);
    EXPECT_EQ(hex_of(after.block(35)), kTransport);
    EXPECT_TRUE(after.block(39) == before.block(39));
}

TEST_F(ToolTest, WipeOfAFreshCardIsCompleteAndSaysSoPerSector) {
    // Without this write, a wipe that did nothing would pass the comparison with a fresh card at
    // the end.
    on_card("card.mfd", {"write", "4", kData});
    const ToolRun run = on_card("card.mfd", {"wipe", "--force", "--json"});
    ASSERT_EQ(run.status, 0) << describe(run);
    const auto sectors = json_of(run)["sectors"];
    ASSERT_EQ(sectors.size(), 16u);
    EXPECT_EQ(sectors[1]["wiped"], (nlohmann::json{4, 5, 6, 7}));
    // Block 0 is not listed, yet the status is 0: three written blocks make sector 0 complete,
    // where sector 1 needs four.
    EXPECT_EQ(sectors[0]["wiped"], (nlohmann::json{1, 2, 3}));
    EXPECT_TRUE(load("card.mfd") == sim::Card::fresh(sim::kDefaultUid));
}

}  // namespace
}  // namespace tovi::cli::testing
