// The tool on cards that refuse: a refusal ends the card's session, so every command that goes
// on after one runs the card road again; and a card takes a trailer write in part, which the
// tool does not pass off as done.
#include "tool_fixture.h"

namespace tovi::cli::testing {
namespace {

using ::testing::HasSubstr;

// Sector 1: block 5 for key B only, key B secret (access code 011 for block 5 and the trailer).
sim::Card card_with_a_key_b_block() {
    sim::Card card = sim::Card::fresh(sim::kDefaultUid);
    set_trailer(card, 1, "FFFFFFFFFFFF", "5F05AA69", "B0B1B2B3B4B5");
    card.set_block(4, block_of("04040404040404040404040404040404"));
    card.set_block(5, block_of("05050505050505050505050505050505"));
    card.set_block(6, block_of("06060606060606060606060606060606"));
    return card;
}

TEST_F(ToolTest, ReadSectorReadsTheBlocksAfterARefusedOne) {
    save("card.mfd", card_with_a_key_b_block());
    const ToolRun run = on_card("card.mfd", {"read-sector", "1", "--json"});
    ASSERT_EQ(run.status, 0) << describe(run);
    const auto blocks = json_of(run)["blocks"];
    ASSERT_EQ(blocks.size(), 4u) << run.out;
    EXPECT_EQ(blocks[0]["data"], "04040404040404040404040404040404");
    EXPECT_TRUE(blocks[1]["data"].is_null());
    EXPECT_THAT(blocks[1]["error"].get<std::string>(), HasSubstr("refused by the access"));
    EXPECT_EQ(blocks[2]["data"], "06060606060606060606060606060606");
    EXPECT_EQ(blocks[3]["data"], "0000000000005F05AA69000000000000");
}

TEST_F(ToolTest, DumpReadsEveryBlockAroundARefusal) {
    save("card.mfd", card_with_a_key_b_block());
    write_all(file("keys.dic"), "B0B1B2B3B4B5\n");
    const ToolRun run = on_card("card.mfd", {"dump", "--keys", "keys.dic", "-o", "d.json"});
    ASSERT_EQ(run.status, 0) << describe(run);
    const auto json = parse_json(read_all(file("d.json")));
    EXPECT_EQ(json["blocks"]["4"], "04040404040404040404040404040404");
    EXPECT_EQ(json["blocks"]["5"], "05050505050505050505050505050505");  // with key B
    EXPECT_EQ(json["blocks"]["6"], "06060606060606060606060606060606");
    EXPECT_EQ(json["blocks"]["8"], std::string(32, '0'));
    EXPECT_EQ(json["UnknownBlocks"], nlohmann::json::array());
}

TEST_F(ToolTest, AccessRefusesBitsThatTheKeyMayNotWriteAndWritesNothing) {
    // Trailer code 000: key A may write both keys, nobody the access bits. A card would take
    // the keys, keep the bits and answer success.
    sim::Card card = sim::Card::fresh(sim::kDefaultUid);
    set_trailer(card, 2, "A0A1A2A3A4A5", "FF0F0069", "B0B1B2B3B4B5");
    save("card.mfd", card);
    const ToolRun run = on_card("card.mfd", {"access", "2", "7F078869", "-k", "A0A1A2A3A4A5"});
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_THAT(run.err, HasSubstr("does not let key A write its access bits"));
    EXPECT_EQ(hex_of(load("card.mfd").block(11)), "A0A1A2A3A4A5FF0F0069B0B1B2B3B4B5");
}

TEST_F(ToolTest, RestoreOfATrailerWhoseBitsTheCardKeepsIsNotCountedAsWritten) {
    // The dump's sector 2 has new access bits; the card's trailer code 000 lets no key write
    // them, but key A writes both keys: the card takes the write in part.
    sim::Card source = sim::Card::fresh(sim::kDefaultUid);
    set_trailer(source, 2, "FFFFFFFFFFFF", "7F078869", "FFFFFFFFFFFF");
    save("source.mfd", source);
    sim::Card target = sim::Card::fresh(sim::kDefaultUid);
    set_trailer(target, 2, "FFFFFFFFFFFF", "FF0F0069", "FFFFFFFFFFFF");
    save("target.mfd", target);
    const ToolRun run = on_card("target.mfd", {"restore", "source.mfd", "--trailers", "--json"});
    EXPECT_EQ(run.status, 1) << describe(run);
    const auto json = json_of(run);
    ASSERT_EQ(json["refused"].size(), 1u) << run.out;
    EXPECT_EQ(json["refused"][0]["block"], 11);
    EXPECT_THAT(json["refused"][0]["error"].get<std::string>(), HasSubstr("kept its access bits"));
    EXPECT_EQ(hex_of(load("target.mfd").block(11)), "FFFFFFFFFFFFFF0F0069FFFFFFFFFFFF");
}

}  // namespace
}  // namespace tovi::cli::testing
