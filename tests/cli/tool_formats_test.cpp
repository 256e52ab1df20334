// The field's dump formats through the real binary: files of other tools as the virtual card,
// saved back in their own format, and every format tovi writes read back by restore.
#include "tool_fixture.h"

namespace tovi::cli::testing {
namespace {

using ::testing::HasSubstr;

std::string fixture(const std::string& name) {
    return read_all(std::string(TOVI_CLI_FIXTURES) + "/" + name);
}

const std::string kValueBlock4 = "E803000017FCFFFFE803000004FB04FB";

TEST_F(ToolTest, DumpFilesOfOtherToolsServeAsTheVirtualCard) {
    for (const char* name : {"pm3_mfc_v2.json", "pm3_mfcard.json", "mct_partial.mct",
                             "commented.eml", "tovi_mfcard.json"}) {
        write_all(file(name), fixture(name));
        const ToolRun uid = on_card(name, {"uid"});
        ASSERT_EQ(uid.status, 0) << name << describe(uid);
        EXPECT_EQ(uid.out, "C0FFEE01\n") << name;
        const ToolRun read = on_card(name, {"read", "4", "-k", "A0A1A2A3A4A5"});
        ASSERT_EQ(read.status, 0) << name << describe(read);
        EXPECT_THAT(read.out, HasSubstr("E8 03 00 00 17 FC FF FF")) << name;
    }
}

TEST_F(ToolTest, BytesADumpDoesNotKnowAreAFreshCardsOnTheVirtualCardOnly) {
    write_all(file("card.mct"), fixture("mct_partial.mct"));
    // Sector 2 was dead in the file: on the virtual card it is a fresh sector, open to the
    // transport key, its data zero.
    const ToolRun dead = on_card("card.mct", {"read", "9"});
    ASSERT_EQ(dead.status, 0) << describe(dead);
    EXPECT_THAT(dead.out, HasSubstr("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
    // Sector 3's key A was unknown: FFFFFFFFFFFF opens it; its known block reads as the file.
    const ToolRun known = on_card("card.mct", {"read", "13"});
    ASSERT_EQ(known.status, 0) << describe(known);
    EXPECT_THAT(known.out, HasSubstr("0D 00 00 00"));

    // A write goes back into the file in its own format; what was unknown stays unknown.
    const ToolRun write = on_card("card.mct", {"write", "9", "00112233445566778899AABBCCDDEEFF"});
    ASSERT_EQ(write.status, 0) << describe(write);
    const std::string saved = read_all(file("card.mct"));
    EXPECT_THAT(saved, HasSubstr("+Sector: 2\n--------------------------------\n"
                                 "00112233445566778899AABBCCDDEEFF\n"));
    EXPECT_THAT(saved, HasSubstr("+Sector: 3\n--------------------------------\n"));
    EXPECT_THAT(saved, HasSubstr("\n------------FF078069FFFFFFFFFFFF\n"));
    EXPECT_THAT(saved, HasSubstr("+Sector: 15\n--------------------------------\n"));
}

TEST_F(ToolTest, EachFormatTheDumpWritesIsReadBackByRestore) {
    sim::Card card = sim::Card::fresh({0x11, 0x22, 0x33, 0x44});
    for (int block : {1, 4, 22, 62}) {
        card.set_block(
            block, block_of("C0DE" + std::to_string(1000 + block) + "0123456789ABCDEF0123456789"));
    }
    save("card.mfd", card);
    for (const char* name : {"out.mct", "out.json", "out.eml", "out.bin"}) {
        const ToolRun dump = on_card("card.mfd", {"dump", "-o", name});
        ASSERT_EQ(dump.status, 0) << name << describe(dump);
        const std::string target = std::string("fresh-") + name + ".mfd";
        const ToolRun restore = on_card(target, {"restore", name});
        ASSERT_EQ(restore.status, 0) << name << describe(restore);
        EXPECT_THAT(restore.out, HasSubstr("restored 47 blocks")) << name;
        const sim::Card back = load(target);
        for (int block = 1; block < 64; ++block) {
            if (sim::is_trailer(block)) continue;
            EXPECT_EQ(hex_of(back.block(block)), hex_of(card.block(block))) << name << " " << block;
        }
    }
}

TEST_F(ToolTest, TheBinaryKeyFileIsWrittenForABinNameAndReadAsADictionary) {
    write_all(file("card.json"), fixture("pm3_mfc_v2.json"));
    write_all(file("sector1.dic"), "A0A1A2A3A4A5\nB0B1B2B3B4B5\n");
    const ToolRun dump = on_card(
        "card.json", {"dump", "--keys", "sector1.dic", "--keys-out", "hf-mf-C0FFEE01-key.bin"});
    ASSERT_EQ(dump.status, 0) << describe(dump);
    const std::string keys = read_all(file("hf-mf-C0FFEE01-key.bin"));
    ASSERT_EQ(keys.size(), 192u);
    EXPECT_EQ(keys.substr(6, 6), "\xA0\xA1\xA2\xA3\xA4\xA5");       // sector 1's key A
    EXPECT_EQ(keys.substr(96 + 6, 6), "\xB0\xB1\xB2\xB3\xB4\xB5");  // sector 1's key B
    // The file opens the card again as a dictionary: sector 1 needs its keys, and the text
    // list is not given this time.
    const ToolRun again =
        on_card("card.json", {"dump", "--keys", "hf-mf-C0FFEE01-key.bin", "-o", "again.json"});
    ASSERT_EQ(again.status, 0) << describe(again);
    const auto json = parse_json(read_all(file("again.json")));
    EXPECT_EQ(json["SectorKeys"]["1"]["KeyA"], "A0A1A2A3A4A5");
    EXPECT_EQ(json["SectorKeys"]["1"]["KeyB"], "B0B1B2B3B4B5");
    EXPECT_EQ(json["blocks"]["4"], kValueBlock4);
}

// The trailer bytes of a key the dump did not find are unknown, not the zeros the card showed:
// a restore that is given that key later must not write zeros over it.
TEST_F(ToolTest, ATrailerKeyTheDumpDidNotFindIsNeverWrittenBack) {
    sim::Card card = sim::Card::fresh(sim::kDefaultUid);
    // Sector 9: key A reads the trailer, key B is not readable and writes it (code 011).
    set_trailer(card, 9, "FFFFFFFFFFFF", "5F05AA69", "C0C1C2C3C4C5");
    save("card.mfd", card);
    for (const char* name : {"dump.json", "dump.mct", "dump.eml"}) {
        // Block 37 is for key B only, which is not found: exit 1, the file written all the same.
        ASSERT_EQ(on_card("card.mfd", {"dump", "-o", name}).status, 1) << name;
    }
    write_all(file("b.dic"), "C0C1C2C3C4C5\n");
    for (const char* name : {"dump.json", "dump.mct", "dump.eml"}) {
        const ToolRun restore =
            on_card("card.mfd", {"--json", "restore", name, "--trailers", "--keys", "b.dic"});
        EXPECT_THAT(json_of(restore)["written"], ::testing::Not(::testing::Contains(39)))
            << name << describe(restore);
        EXPECT_EQ(hex_of(load("card.mfd").block(39)), "FFFFFFFFFFFF5F05AA69C0C1C2C3C4C5") << name;
    }
    // The older JSON layout kept those zeros, with "KeyB": null beside them.
    write_all(file("old.json"), fixture("pm3_mfc_v2.json"));
    const ToolRun old = on_card("old.json", {"--json", "restore", fixture("tovi_mfcard.json"),
                                             "--trailers", "--keys", "b.dic"});
    EXPECT_THAT(json_of(old)["written"], ::testing::Not(::testing::Contains(7))) << describe(old);
    const ToolRun key_b = on_card("old.json", {"read", "4", "-k", "B0B1B2B3B4B5", "-b"});
    EXPECT_EQ(key_b.status, 0) << describe(key_b);
}

}  // namespace
}  // namespace tovi::cli::testing
