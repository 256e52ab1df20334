// Dump one card, restore it onto another: what a raw dump did not read is never written, and
// the keys that go onto the clone are the keys the file holds.
#include "tool_fixture.h"

namespace tovi::cli::testing {
namespace {

using ::testing::HasSubstr;

const std::string kFf = "FFFFFFFFFFFF";

// Sector 5 closed by keys no default dictionary has; in sector 9 block 37 is for key B only.
sim::Card locked_card() {
    sim::Card card = sim::Card::fresh(sim::kDefaultUid);
    set_trailer(card, 5, "A0A1A2A3A4A5", "7F078869", "B0B1B2B3B4B5");
    set_trailer(card, 9, kFf, "5F05AA69", "C0C1C2C3C4C5");
    card.set_block(21, block_of("53454352455420534543544F52203521"));
    card.set_block(37, block_of("4B4559204220414E442042204F4E4C59"));
    return card;
}

// A card with data everywhere and transport keys: what a restore could overwrite.
sim::Card full_card() {
    sim::Card card = sim::Card::fresh({0x11, 0x22, 0x33, 0x44});
    for (int block = 1; block < sim::kBlockCount; ++block) {
        if (!sim::is_trailer(block)) card.set_block(block, block_of(std::string(32, 'D')));
    }
    return card;
}

TEST_F(ToolTest, ARawDumpOfAPartlyReadCardNeverRestoresTheZerosItDidNotRead) {
    save("source.mfd", locked_card());
    const ToolRun dump = on_card("source.mfd", {"dump", "-o", "d1.bin", "--no-default-keys"});
    ASSERT_EQ(dump.status, 1) << describe(dump);
    EXPECT_THAT(dump.err, HasSubstr("warning: d1.bin is raw and cannot mark unread bytes: "
                                    "blocks 20, 21, 22, 23, 37 were not read"));
    EXPECT_THAT(read_all(file("d1.keys")),
                HasSubstr("# not read, zeros in a raw dump: blocks 20-23, 37\n"));

    save("target.mfd", full_card());
    const ToolRun restore = on_card("target.mfd", {"--json", "restore", "d1.bin"});
    ASSERT_EQ(restore.status, 0) << describe(restore);
    const sim::Card target = load("target.mfd");
    for (int block : {20, 21, 22, 37}) {
        EXPECT_EQ(hex_of(target.block(block)), std::string(32, 'D')) << block;
    }
    EXPECT_EQ(hex_of(target.block(24)), std::string(32, '0')) << "what was read is restored";
    // Every block not written is listed with its reason.
    const auto not_written = json_of(restore)["not_written"];
    std::map<int, std::string> reasons;
    for (const auto& entry : not_written) reasons[entry["block"]] = entry["reason"];
    // Block 0, the trailers and the unread blocks.
    EXPECT_EQ(reasons.size(), 1u + 16u + 4u) << json_text(not_written);
    EXPECT_EQ(reasons[21], "the dump did not read it");
    EXPECT_EQ(reasons[37], "the dump did not read it");
    EXPECT_EQ(reasons[7], "a trailer: --trailers writes it");
    EXPECT_EQ(reasons[0], "the manufacturer block is never written");
    const ToolRun text = on_card("target.mfd", {"restore", "d1.bin"});
    EXPECT_THAT(text.out,
                HasSubstr("not written (the dump did not read it): blocks 20, 21, 22, 37"));
}

// libnfc's and mfoc's raw dumps write the keys they used into the trailers: zeros too.
TEST_F(ToolTest, AZeroKeyInARawDumpIsAKey) {
    sim::Card source = sim::Card::fresh(sim::kDefaultUid);
    set_trailer(source, 2, "000000000000", "FF078069", "B0B1B2B3B4B5");
    std::string raw;
    for (int block = 0; block < sim::kBlockCount; ++block) {
        raw.append(source.block(block).begin(), source.block(block).end());
    }
    write_all(file("raw.mfd"), raw);
    save("target.mfd", sim::Card::fresh({1, 2, 3, 4}));
    const ToolRun run = on_card("target.mfd", {"restore", "raw.mfd", "--trailers"});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(hex_of(load("target.mfd").block(11)),
              "000000000000" + std::string("FF078069") + "B0B1B2B3B4B5");
}

// A Proxmark3 JSON keeps the keys in SectorKeys and the zeros a card shows for key A in the
// trailer: the clone gets the key.
TEST_F(ToolTest, RestoreTakesTheTrailerKeysFromTheFilesKeyRecords) {
    auto json = parse_json(read_all(std::string(TOVI_CLI_FIXTURES) + "/pm3_mfcard.json"));
    json["blocks"]["7"] = "000000000000FF078069B0B1B2B3B4B5";
    json["SectorKeys"]["1"]["KeyA"] = "A0A1A2A3A4A5";
    json["SectorKeys"]["1"]["KeyB"] = "B0B1B2B3B4B5";
    json["SectorKeys"]["1"]["AccessConditions"] = "FF078069";
    write_all(file("pm3.json"), json_text(json, 2));
    save("target.mfd", sim::Card::fresh({1, 2, 3, 4}));
    const ToolRun run = on_card("target.mfd", {"restore", "pm3.json", "--trailers"});
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(hex_of(load("target.mfd").block(7)), "A0A1A2A3A4A5FF078069B0B1B2B3B4B5");
    // The clone opens with the dump's key.
    EXPECT_EQ(on_card("target.mfd", {"read", "4", "-k", "A0A1A2A3A4A5"}).status, 0);
}

}  // namespace
}  // namespace tovi::cli::testing

namespace tovi::cli::testing {
namespace {

using ::testing::HasSubstr;

// A clone whose sector 7 refuses the dump's key A (or key B) is no clone, whatever its bytes.
TEST_F(ToolTest, DiffAgainstTheCardCountsAKeyTheCardRefusesAsADifference) {
    // Access bits with key B hidden, so that only authentication tells it.
    sim::Card source = sim::Card::fresh(sim::kDefaultUid);
    set_trailer(source, 7, "A0A1A2A3A4A5", "7F078869", "B0B1B2B3B4B5");
    save("source.mfd", source);
    write_all(file("keys.dic"), "A0A1A2A3A4A5\nB0B1B2B3B4B5\n");
    ASSERT_EQ(on_card("source.mfd", {"dump", "-o", "d.json", "--keys", "keys.dic"}).status, 0);
    for (const char type : {'A', 'B'}) {
        sim::Card clone = source;
        set_trailer(clone, 7, type == 'A' ? "A0A1A2A3A4A6" : "A0A1A2A3A4A5", "7F078869",
                    type == 'B' ? "B0B1B2B3B4B6" : "B0B1B2B3B4B5");
        save("clone.mfd", clone);
        const ToolRun run = on_card("clone.mfd", {"diff", "d.json", "--no-default-keys"});
        EXPECT_EQ(run.status, 1) << type << describe(run);
        EXPECT_THAT(run.out,
                    HasSubstr(std::string("sector 7 key ") + type + ": A " +
                              (type == 'A' ? "A0A1A2A3A4A5" : "B0B1B2B3B4B5") + ", refused by B"));
        const auto json =
            json_of(on_card("clone.mfd", {"--json", "diff", "d.json", "--no-default-keys"}));
        EXPECT_EQ(json["same"], false) << type;
        ASSERT_EQ(json["keys"].size(), 1u) << json_text(json);
        EXPECT_EQ(json["keys"][0]["refused"], true);
    }
    // The card itself is the same as its dump.
    const ToolRun same = on_card("source.mfd", {"diff", "d.json", "--no-default-keys"});
    EXPECT_EQ(same.status, 0) << describe(same);
}

// Raw files keep their keys in the trailers, and a file-to-file diff compares them.
TEST_F(ToolTest, FileToFileDiffComparesTheKeysOfRawFiles) {
    sim::Card a = sim::Card::fresh(sim::kDefaultUid), b = a;
    set_trailer(b, 3, "A0A1A2A3A4A5", "FF078069", "FFFFFFFFFFFF");
    save("a.mfd", a);
    save("b.mfd", b);
    const ToolRun run = tovi({"diff", file("a.mfd"), file("b.mfd")});
    EXPECT_EQ(run.status, 1) << describe(run);
    EXPECT_THAT(run.out, HasSubstr("sector 3 key A: A FFFFFFFFFFFF, B A0A1A2A3A4A5"));
    EXPECT_THAT(run.out, HasSubstr("1 block and 1 key differ"));
}

}  // namespace
}  // namespace tovi::cli::testing

namespace tovi::cli::testing {
namespace {

using ::testing::HasSubstr;

// `write --force` on a trailer gets the guards of `keys`, `access` and `restore`.
TEST_F(ToolTest, WriteOfATrailerRefusesPermanentBitsAndPartsTheKeyMayNotWrite) {
    save("card.mfd", sim::Card::fresh(sim::kDefaultUid));
    const sim::Card fresh = load("card.mfd");
    // Bits that freeze the trailer for good need a second, explicit flag.
    const ToolRun frozen = on_card(
        "card.mfd",
        {"write", "7", "FFFFFFFFFFFF" + std::string("FF0F0069") + "FFFFFFFFFFFF", "--force"});
    EXPECT_EQ(frozen.status, 2) << describe(frozen);
    EXPECT_THAT(frozen.err, HasSubstr("give --permanent as well"));
    EXPECT_TRUE(load("card.mfd") == fresh);

    // Sector 1 with 7F078869 (code 011): key A may write nothing in the trailer.
    sim::Card locked = fresh;
    set_trailer(locked, 1, "A0A1A2A3A4A5", "7F078869", "B0B1B2B3B4B5");
    save("card.mfd", locked);
    const ToolRun by_a = on_card("card.mfd", {"write", "7", "A0A1A2A3A4A5FF078069B0B1B2B3B4B5",
                                              "--force", "-k", "A0A1A2A3A4A5"});
    EXPECT_EQ(by_a.status, 1) << describe(by_a);
    EXPECT_THAT(by_a.err,
                HasSubstr("does not let key A write its access bits and key B; nothing written"));
    EXPECT_TRUE(load("card.mfd") == locked);
    // Key B may: the write goes through and reads back whole.
    const ToolRun by_b = on_card("card.mfd", {"write", "7", "A0A1A2A3A4A5FF078069B0B1B2B3B4B5",
                                              "--force", "-b", "-k", "B0B1B2B3B4B5"});
    EXPECT_EQ(by_b.status, 0) << describe(by_b);
    EXPECT_EQ(hex_of(load("card.mfd").block(7)), "A0A1A2A3A4A5FF078069B0B1B2B3B4B5");
}

}  // namespace
}  // namespace tovi::cli::testing

namespace tovi::cli::testing {
namespace {

using ::testing::HasSubstr;

// Code 110 lets key A decrement a purse but not write it: this reader's library has no
// decrement command, so the refusal says why, in either layout, and the purse is as it was.
TEST_F(ToolTest, AValueChangeTheAccessCodeAllowsOnlyAsACardOperationIsExplained) {
    sim::Card card = sim::Card::fresh(sim::kDefaultUid);
    set_trailer(card, 2, kFf, "EE178169", kFf);
    // 100 in the standard layout (least significant byte first), address 8.
    card.set_block(8, block_of("640000009BFFFFFF6400000008F708F7"));
    save("card.mfd", card);
    for (const char* layout : {"standard", "tovi"}) {
        const ToolRun run = on_card("card.mfd", {"value", "sub", "8", "10", "--layout", layout});
        EXPECT_EQ(run.status, 1) << layout << describe(run);
        if (std::string(layout) == "standard") {
            EXPECT_THAT(run.err, HasSubstr("access code 110 lets key A decrement (and transfer, "
                                           "restore) it but not write it"))
                << describe(run);
            EXPECT_THAT(run.err, HasSubstr("no increment or decrement command"));
        }
        EXPECT_EQ(hex_of(load("card.mfd").block(8)), "640000009BFFFFFF6400000008F708F7");
    }
    // Reading it is allowed, and says which layout it read.
    const ToolRun get = on_card("card.mfd", {"value", "get", "8"});
    EXPECT_EQ(get.status, 0) << describe(get);
    EXPECT_THAT(get.out, HasSubstr("100 (standard layout)"));
}

}  // namespace
}  // namespace tovi::cli::testing

namespace tovi::cli::testing {
namespace {

using ::testing::HasSubstr;

// A raw dump with no read mark beside it (tovi's before it wrote one, or another tool's) whose
// sector holds only zeros: its access bits are inconsistent, no card is read with them, so it
// is a sector the dump did not read, and restore leaves the card's data there alone.
TEST_F(ToolTest, ARawSectorOfZerosIsNotRestored) {
    sim::Card source = sim::Card::fresh(sim::kDefaultUid);
    std::string raw;
    for (int block = 0; block < sim::kBlockCount; ++block) {
        const bool unread = block >= 20 && block < 24;
        raw += unread ? std::string(16, '\0')
                      : std::string(source.block(block).begin(), source.block(block).end());
    }
    write_all(file("old.bin"), raw);
    save("target.mfd", full_card());
    const ToolRun run = on_card("target.mfd", {"restore", "old.bin"});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_THAT(run.out, HasSubstr("not written (the dump did not read it): blocks 20, 21, 22"));
    EXPECT_EQ(hex_of(load("target.mfd").block(21)), std::string(32, 'D'));
    EXPECT_EQ(hex_of(load("target.mfd").block(17)), std::string(32, '0'));
}

}  // namespace
}  // namespace tovi::cli::testing
