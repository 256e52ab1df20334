// uid, read, write, read-sector, value, keys and access through the real binary against the
// built-in virtual reader; their output, exit status and effect on the card.
#include "tool_fixture.h"

namespace tovi::cli::testing {
namespace {

using ::testing::HasSubstr;

const std::string kData = "00112233445566778899AABBCCDDEEFF";

TEST_F(ToolTest, UidAtTheDefaultRateSaysItUsesTheBuiltInReader) {
    const ToolRun run = run_tovi({"uid"});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(run.out, "1A2B3C4D\n");
    EXPECT_THAT(run.err, HasSubstr("built-in virtual reader"));
    EXPECT_THAT(run.err, HasSubstr("fresh card"));
}

TEST_F(ToolTest, UidOfACardFile) {
    save("other.mfd", sim::Card::fresh({0xDE, 0xAD, 0xBE, 0xEF}));
    const ToolRun run = on_card("other.mfd", {"--json", "uid"});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(json_of(run)["uid"], "DEADBEEF");
}

TEST_F(ToolTest, WriteThenReadABlockOfTheCardFile) {
    const ToolRun write = on_card("card.mfd", {"write", "4", kData});
    ASSERT_EQ(write.status, 0) << describe(write);
    EXPECT_EQ(hex_of(load("card.mfd").block(4)), kData);

    const ToolRun read = on_card("card.mfd", {"read", "4"});
    ASSERT_EQ(read.status, 0) << describe(read);
    EXPECT_THAT(read.out, HasSubstr("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF"));
    EXPECT_THAT(read.out, HasSubstr("|..\"3DUfw........|"));

    const ToolRun json = on_card("card.mfd", {"read", "4", "--json"});
    ASSERT_EQ(json.status, 0) << describe(json);
    EXPECT_EQ(json_of(json), (nlohmann::json{{"block", 4}, {"data", kData}}));
}

TEST_F(ToolTest, ReadSectorShowsEachBlockWithItsAccessBits) {
    const ToolRun run = tovi({"read-sector", "1", "--json"});
    ASSERT_EQ(run.status, 0) << describe(run);
    const auto document = json_of(run);
    EXPECT_EQ(document["access_bits"], "FF078069");
    ASSERT_EQ(document["blocks"].size(), 4u);
    // Key A reads as zeros; key B is readable under the transport bits.
    EXPECT_EQ(document["blocks"][3]["data"], "000000000000FF078069FFFFFFFFFFFF");

    const ToolRun text = tovi({"read-sector", "0"});
    ASSERT_EQ(text.status, 0) << describe(text);
    EXPECT_THAT(text.out, HasSubstr("the reader reads no block 0"));
    EXPECT_THAT(text.out, HasSubstr("001 A:wA bits:rA,wA B:rA,wA"));
}

// Refusals of the tool itself (2) and of the library or card (1), none touching the card.
struct Refusal {
    std::vector<std::string> args;
    int status;
    const char* message;
};

class RefusalTest : public ToolTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, ExitsWithItsStatusAndLeavesTheCardAlone) {
    const sim::Card before = sim::Card::fresh(sim::kDefaultUid);
    save("card.mfd", before);
    const ToolRun run = on_card("card.mfd", GetParam().args);
    EXPECT_EQ(run.status, GetParam().status) << describe(run);
    EXPECT_THAT(run.err, HasSubstr(GetParam().message));
    EXPECT_TRUE(load("card.mfd") == before);
}

INSTANTIATE_TEST_SUITE_P(
    Tool, RefusalTest,
    ::testing::Values(
        Refusal{{"write", "0", kData}, 2, "block 0 holds the card's serial number"},
        Refusal{{"write", "7", "FFFFFFFFFFFFFF078069FFFFFFFFFFFF"}, 2, "give --force"},
        Refusal{{"write", "7", "FFFFFFFFFFFFFF178069FFFFFFFFFFFF", "--force"},
                2,
                "inconsistent and would block the sector for good"},
        Refusal{{"write", "4", "0011"}, 2, "32 hex digits"}, Refusal{{"read", "64"}, 2, "64"},
        Refusal{{"read", "4", "-k", "FFFF"}, 2, "12 hex digits"},
        Refusal{{"read", "4", "-a", "-b"}, 2, "excludes"},
        Refusal{{"access", "1", "FF178069"}, 2, "inconsistent: the card would block sector 1"},
        Refusal{{"access", "1", "FF0F0069"}, 2, "permanently unwritable"},
        Refusal{{"access", "1", "7F0F0869"}, 2, "permanently unwritable (keys and access bits"},
        Refusal{{"access", "1", "7F078869", "-b"}, 2, "give --key-a"},
        Refusal{{"nonsense"}, 2, "tovi: unknown command \"nonsense\""},
        Refusal{{"read", "4", "-k", "A0A1A2A3A4A5"},
                1,
                "authenticate sector 1 with key A A0A1A2A3A4A5: authentication failed "
                "(reader status 0x03)"},
        Refusal{{"read", "0"}, 2, "BLOCK 0: the reader reads no block 0"},
        Refusal{{"value", "get", "4"}, 1, "value block failed its checks (34)"},
        Refusal{{"value", "init", "7", "1"}, 2, "BLOCK 7: a sector trailer"},
        Refusal{{"keys", "1", "--new-a", "A0A1A2A3A4A5", "--new-b", "B0B1B2B3B4B5", "-k",
                 "000000000000"},
                1,
                "failed at step 5, authentication"}));

TEST_F(ToolTest, ValuePurseInitAddSubGet) {
    const std::vector<std::pair<std::vector<std::string>, unsigned>> steps = {
        {{"value", "init", "5", "100"}, 100},
        {{"value", "add", "5", "25"}, 125},
        {{"value", "sub", "5", "10"}, 115},
        {{"value", "get", "5"}, 115},
    };
    for (const auto& [args, value] : steps) {
        std::vector<std::string> json_args = args;
        json_args.push_back("--json");
        const ToolRun run = on_card("purse.mfd", json_args);
        ASSERT_EQ(run.status, 0) << describe(run);
        EXPECT_EQ(json_of(run),
                  (nlohmann::json{{"block", 5}, {"value", value}, {"layout", "tovi"}}))
            << args[1];
    }
    const ToolRun text = on_card("purse.mfd", {"value", "get", "5"});
    EXPECT_EQ(text.out, "block 5: 115 (tovi layout)\n");
    // The library's layout: value, complement, value, address bytes.
    EXPECT_EQ(hex_of(load("purse.mfd").block(5)), "00000073FFFFFF8C0000007305FA05FA");

    const ToolRun too_much = on_card("purse.mfd", {"value", "sub", "5", "116"});
    EXPECT_EQ(too_much.status, 1) << describe(too_much);
    EXPECT_THAT(too_much.err, HasSubstr("(35)"));
    const ToolRun overflow = on_card("purse.mfd", {"value", "add", "5", "4294967181"});
    EXPECT_EQ(overflow.status, 1) << describe(overflow);
    EXPECT_EQ(on_card("purse.mfd", {"value", "add", "5", "4294967180"}).out,
              "block 5: 4294967295 (tovi layout)\n");
}

// Block 5 as the field's tools write 100 in the card family's own layout.
const std::string kStandard100 = "640000009BFFFFFF6400000005FA05FA";

TEST_F(ToolTest, ValueGetTellsTheLayoutsApart) {
    const struct {
        const char* block;
        int status;
        const char* out;
    } cases[] = {
        {"640000009BFFFFFF6400000005FA05FA", 0, "block 5: 100 (standard layout)\n"},
        {"00000073FFFFFF8C0000007305FA05FA", 0, "block 5: 115 (tovi layout)\n"},
        // The address bytes lack their complements: the standard layout wants them.
        {"00000073FFFFFF8C0000007305050505", 0, "block 5: 115 (tovi layout)\n"},
        {"00000000000000000000000000000000", 1, ""},
        {"640000009BFFFFFF6500000005FA05FA", 1, ""},
    };
    for (const auto& c : cases) {
        sim::Card card = sim::Card::fresh(sim::kDefaultUid);
        card.set_block(5, block_of(c.block));
        save("card.mfd", card);
        const ToolRun run = on_card("card.mfd", {"value", "get", "5"});
        EXPECT_EQ(run.status, c.status) << c.block << describe(run);
        EXPECT_EQ(run.out, c.out) << c.block;
        if (c.status != 0) {
            EXPECT_THAT(run.err, HasSubstr("not a value block in either layout"));
        }
    }
}

TEST_F(ToolTest, ValueInTheStandardLayoutGoesThroughBlockReadAndWrite) {
    ASSERT_EQ(on_card("card.mfd", {"value", "init", "5", "100", "--layout", "standard"}).status, 0);
    EXPECT_EQ(hex_of(load("card.mfd").block(5)), kStandard100);
    const ToolRun json = on_card("card.mfd", {"value", "get", "5", "--json"});
    EXPECT_EQ(json_of(json),
              (nlohmann::json{{"block", 5}, {"value", 100}, {"layout", "standard"}}));
    // Both layouts pass; the other reading is said, and --layout takes it.
    EXPECT_THAT(json.err, HasSubstr("as tovi it reads 1677721600"));
    EXPECT_EQ(on_card("card.mfd", {"value", "get", "5", "--layout", "tovi"}).out,
              "block 5: 1677721600 (tovi layout)\n");

    EXPECT_EQ(on_card("card.mfd", {"value", "add", "5", "7", "--layout", "standard"}).out,
              "block 5: 107 (standard layout)\n");
    EXPECT_EQ(on_card("card.mfd", {"value", "sub", "5", "100", "--layout", "standard"}).out,
              "block 5: 7 (standard layout)\n");
    EXPECT_EQ(hex_of(load("card.mfd").block(5)), "07000000F8FFFFFF0700000005FA05FA");
    const ToolRun below = on_card("card.mfd", {"value", "sub", "5", "8", "--layout", "standard"});
    EXPECT_EQ(below.status, 1) << describe(below);
    EXPECT_THAT(below.err, HasSubstr("(35)"));
    EXPECT_EQ(hex_of(load("card.mfd").block(5)), "07000000F8FFFFFF0700000005FA05FA");
}

TEST_F(ToolTest, ValueAddLeavesAPurseOfTheOtherLayoutAlone) {
    sim::Card card = sim::Card::fresh(sim::kDefaultUid);
    card.set_block(5, block_of(kStandard100));
    save("card.mfd", card);
    const ToolRun run = on_card("card.mfd", {"value", "add", "5", "1"});
    EXPECT_EQ(run.status, 2) << describe(run);
    EXPECT_THAT(run.err, HasSubstr("holds 100 in the standard layout; give --layout standard"));
    EXPECT_EQ(hex_of(load("card.mfd").block(5)), kStandard100);
}

TEST_F(ToolTest, KeysChangesBothKeysAndKeepsTheAccessBits) {
    const ToolRun run =
        on_card("card.mfd", {"keys", "2", "--new-a", "A0A1A2A3A4A5", "--new-b", "B0B1B2B3B4B5"});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(hex_of(load("card.mfd").block(11)), "A0A1A2A3A4A5FF078069B0B1B2B3B4B5");
    EXPECT_EQ(on_card("card.mfd", {"read", "8"}).status, 1);
    EXPECT_EQ(on_card("card.mfd", {"read", "8", "-k", "A0A1A2A3A4A5"}).status, 0);
}

TEST_F(ToolTest, AccessWritesTheBitsWithTheKeysItWasGiven) {
    sim::Card card = sim::Card::fresh(sim::kDefaultUid);
    set_trailer(card, 3, "A0A1A2A3A4A5", "FF078069", "B0B1B2B3B4B5");
    save("card.mfd", card);
    const ToolRun run = on_card("card.mfd", {"access", "3", "7F078869", "-k", "A0A1A2A3A4A5"});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(run.out, "sector 3: access bits FF078069 -> 7F078869\n");
    // Key B came from the read (the old bits let key A see it); key A from -k, not zeros.
    EXPECT_EQ(hex_of(load("card.mfd").block(15)), "A0A1A2A3A4A57F078869B0B1B2B3B4B5");

    // Now key B is hidden: a second change needs it from the user, and works with key B.
    const ToolRun hidden = on_card("card.mfd", {"access", "3", "FF078069", "-k", "A0A1A2A3A4A5"});
    EXPECT_EQ(hidden.status, 2) << describe(hidden);
    EXPECT_THAT(hidden.err, HasSubstr("give --key-b"));
    const ToolRun with_b = on_card("card.mfd", {"access", "3", "FF078069", "-b", "-k",
                                                "B0B1B2B3B4B5", "--key-a", "A0A1A2A3A4A5"});
    ASSERT_EQ(with_b.status, 0) << describe(with_b);
    EXPECT_EQ(hex_of(load("card.mfd").block(15)), "A0A1A2A3A4A5FF078069B0B1B2B3B4B5");
}

// A card takes a trailer write in part and keeps the parts the key may not write: keys and access
// fail (1), saying which parts, unless every part asked for is on the card afterwards. Sector 1
// starts with keys A0A1A2A3A4A5 and B0B1B2B3B4B5 and the access bits of each case.
struct TrailerChange {
    const char* bits;  // trailer codes: F7878069 101, 7F078869 011, F78F0069 100
    std::vector<std::string> args;
    int status;
    const char* message;  // on stderr, or on stdout when the change succeeds
    const char* trailer;  // block 7 afterwards, as the card file holds it
};

class TrailerChangeTest : public ToolTest, public ::testing::WithParamInterface<TrailerChange> {};

TEST_P(TrailerChangeTest, ReportsOnlyWhatTheCardTook) {
    const TrailerChange& change = GetParam();
    sim::Card card = sim::Card::fresh(sim::kDefaultUid);
    set_trailer(card, 1, "A0A1A2A3A4A5", change.bits, "B0B1B2B3B4B5");
    save("card.mfd", card);
    const ToolRun run = on_card("card.mfd", change.args);
    EXPECT_EQ(run.status, change.status) << describe(run);
    EXPECT_THAT(change.status == 0 ? run.out : run.err, HasSubstr(change.message));
    EXPECT_EQ(hex_of(load("card.mfd").block(7)), change.trailer);
}

const std::vector<std::string> kNewKeys = {"--new-a", "C0C1C2C3C4C5", "--new-b", "D0D1D2D3D4D5"};

std::vector<std::string> keys_with(const std::vector<std::string>& key) {
    std::vector<std::string> args = {"keys", "1"};
    args.insert(args.end(), kNewKeys.begin(), kNewKeys.end());
    args.insert(args.end(), key.begin(), key.end());
    return args;
}

INSTANTIATE_TEST_SUITE_P(
    Tool, TrailerChangeTest,
    ::testing::Values(
        // 101: key B writes only the access bits; the card would keep both keys.
        TrailerChange{"F7878069", keys_with({"-b", "-k", "B0B1B2B3B4B5"}), 1,
                      "does not let key B write its key A and key B; nothing written",
                      "A0A1A2A3A4A5F7878069B0B1B2B3B4B5"},
        // 011: key B writes it all, key A nothing.
        TrailerChange{"7F078869", keys_with({"-k", "A0A1A2A3A4A5"}), 1,
                      "does not let key A write its key A and key B; nothing written",
                      "A0A1A2A3A4A57F078869B0B1B2B3B4B5"},
        TrailerChange{"F78F0069", keys_with({"-b", "-k", "B0B1B2B3B4B5"}), 0,
                      "sector 1: key A C0C1C2C3C4C5, key B D0D1D2D3D4D5",
                      "C0C1C2C3C4C5F78F0069D0D1D2D3D4D5"},
        // 101 again: the new bits are taken, but a key B other than the card's is kept, and only
        // authenticating with it can show that (it reads as zeros).
        TrailerChange{"F7878069",
                      {"access", "1", "7F078869", "-b", "-k", "B0B1B2B3B4B5", "--key-a",
                       "A0A1A2A3A4A5", "--key-b", "E0E1E2E3E4E5"},
                      1,
                      "written in part: the card kept its key B",
                      "A0A1A2A3A4A57F078869B0B1B2B3B4B5"},
        // A key A other than the card's is kept too; nothing can open the sector to show more.
        TrailerChange{
            "F7878069",
            {"access", "1", "7F078869", "-b", "-k", "B0B1B2B3B4B5", "--key-a", "E0E1E2E3E4E5"},
            1,
            "the card kept its key A; not confirmed: access bits and key B",
            "A0A1A2A3A4A57F078869B0B1B2B3B4B5"}));

TEST_F(ToolTest, AccessWithForceWritesBitsThatFreezeTheAccessBits) {
    const ToolRun run = on_card("card.mfd", {"access", "1", "FF0F0069", "--force", "--json"});
    ASSERT_EQ(run.status, 0) << describe(run);
    EXPECT_EQ(json_of(run)["access_bits"], "FF0F0069");
    EXPECT_EQ(hex_of(load("card.mfd").block(7)), "FFFFFFFFFFFFFF0F0069FFFFFFFFFFFF");
}

}  // namespace
}  // namespace tovi::cli::testing
