// view and diff through the real binary: the table of a dump file with no reader, and the
// differences of two dumps or of a dump and the card, with their exit statuses.
#include "tool_fixture.h"

namespace tovi::cli::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string fixture(const std::string& name) {
    return std::string(TOVI_CLI_FIXTURES) + "/" + name;
}

TEST_F(ToolTest, ViewShowsTheKeysARawOrEmlDumpKeepsInItsTrailers) {
    sim::Card card = sim::Card::fresh(sim::kDefaultUid);
    set_trailer(card, 3, "A0A1A2A3A4A5", "FF078069", "B0B1B2B3B4B5");
    set_trailer(card, 4, "000000000000", "FF078069", "B0B1B2B3B4B5");  // as a card shows key A
    save("card.mfd", card);
    ASSERT_EQ(on_card("card.mfd", {"dump", "-o", "card.eml"}).status, 0);
    for (const char* name : {"card.mfd", "card.eml"}) {
        const ToolRun view = tovi({"view", file(name)});
        ASSERT_EQ(view.status, 0) << describe(view);
        EXPECT_THAT(view.out, HasSubstr("sector 3   key A A0A1A2A3A4A5  key B B0B1B2B3B4B5"))
            << name;
        EXPECT_THAT(view.out, HasSubstr("sector 0   key A FFFFFFFFFFFF  key B FFFFFFFFFFFF"))
            << name;
        const auto json = json_of(tovi({"--json", "view", file(name)}));
        EXPECT_EQ(json["sectors"][3]["key_a"], "A0A1A2A3A4A5") << name;
    }
    // A raw file's trailer holds the keys as written, zeros too: libnfc's and mfoc's dumps
    // put there the keys they used, and this card's key A is zeros.
    for (const char* name : {"card.mfd", "card.eml"}) {
        EXPECT_THAT(tovi({"view", file(name)}).out,
                    HasSubstr("sector 4   key A 000000000000  key B B0B1B2B3B4B5"))
            << name;
    }
}

TEST_F(ToolTest, ViewShowsKeysAccessBitsAndValueBlocksOfAnyFormatWithNoReader) {
    const ToolRun view = tovi({"view", fixture("pm3_mfc_v2.json")});
    ASSERT_EQ(view.status, 0) << describe(view);
    EXPECT_THAT(view.err, Not(HasSubstr("virtual reader")));  // no reader was started
    EXPECT_THAT(view.out, HasSubstr("card C0FFEE01: 64 of 64 blocks known"));
    EXPECT_THAT(view.out, HasSubstr("sector 1   key A A0A1A2A3A4A5  key B B0B1B2B3B4B5  "
                                    "access 78778869"));
    EXPECT_THAT(view.out, HasSubstr("  4  E8 03 00 00 17 FC FF FF E8 03 00 00 04 FB 04 FB  "
                                    "|................|  100 rAB wB i- d-  value 1000 (standard)"
                                    " or 3892510720 (tovi), address 4"));
    EXPECT_THAT(view.out, HasSubstr("  7  A0 A1 A2 A3 A4 A5 78 77 88 69"));

    const ToolRun json = tovi({"--json", "view", fixture("pm3_mfc_v2.json")});
    ASSERT_EQ(json.status, 0) << describe(json);
    const auto document = json_of(json);
    const auto& block4 = document["sectors"][1]["blocks"][0];
    EXPECT_EQ(block4["value"]["standard"], 1000);
    EXPECT_EQ(block4["access"], "100");
    EXPECT_EQ(block4["rights"], "read AB, write B, increment -, decrement -");
    EXPECT_EQ(document["sectors"][0]["access_bits"], "FF078069");

    const ToolRun partial = tovi({"view", fixture("mct_partial.mct")});
    ASSERT_EQ(partial.status, 0) << describe(partial);
    EXPECT_THAT(partial.out, HasSubstr("sector 2   key A unknown       key B unknown       "
                                       "access unknown"));
    EXPECT_THAT(partial.out, HasSubstr(" 15  ?? ?? ?? ?? ?? ?? FF 07 80 69 FF FF FF FF FF FF"));
}

TEST_F(ToolTest, ViewGivesBothReadingsOfAPurseTheToolWrote) {
    ASSERT_EQ(on_card("card.mfd", {"value", "init", "5", "100"}).status, 0);
    ASSERT_EQ(on_card("card.mfd", {"dump", "-o", "purse.mct"}).status, 0);
    const ToolRun view = tovi({"view", "purse.mct"});
    ASSERT_EQ(view.status, 0) << describe(view);
    EXPECT_THAT(view.out, HasSubstr("value 1677721600 (standard) or 100 (tovi), address 5"));
    EXPECT_THAT(view.out, HasSubstr("  0  1A 2B 3C 4D 40 ?? ?? ??"));
}

TEST_F(ToolTest, ViewRefusesWhatIsNoDump) {
    write_all(file("notes.txt"), "shopping list\n");
    const std::pair<std::string, std::string> cases[] = {
        {"notes.txt", "notes.txt: not a dump (eml: line 1"},
        {"missing.json", "missing.json: cannot be read"},
    };
    for (const auto& [name, message] : cases) {
        const ToolRun run = tovi({"view", name});
        EXPECT_EQ(run.status, 2) << describe(run);
        EXPECT_THAT(run.err, HasSubstr(message));
    }
}

TEST_F(ToolTest, DiffOfTwoDumpsComparesWhatBothKnowAndExitsOneWhenTheyDiffer) {
    write_all(file("changed.mct"), read_all(fixture("mct_partial.mct")));
    {
        // Block 5 changed on the card of the MCT file: the file is saved back with it.
        const ToolRun write = on_card("changed.mct", {"write", "5", "-k", "B0B1B2B3B4B5", "-b",
                                                      "050100000000000000000000000000FA"});
        ASSERT_EQ(write.status, 0) << describe(write);
    }
    const struct {
        std::string a, b;
        int status;
        std::vector<std::string> lines;
    } cases[] = {
        // Other tools' layouts of one card: the same.
        {fixture("pm3_mfc_v2.json"),
         fixture("pm3_mfcard.json"),
         0,
         {"same: no byte known on both sides differs"}},
        // What one side does not know is not compared.
        {fixture("pm3_mfc_v2.json"),
         fixture("mct_partial.mct"),
         0,
         {"not compared, known on one side only: blocks 8-12, 15-63", "same"}},
        {fixture("mct_partial.mct"),
         "changed.mct",
         1,
         {"block  5  A 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FA\n"
          "          B 05 01 00 00 00 00 00 00 00 00 00 00 00 00 00 FA\n"
          "               ^^\n",
          "1 block and 0 keys differ"}},
        // tovi's older layout of the card does not know sector 1's key B nor sector 5.
        {fixture("pm3_mfc_v2.json"), fixture("tovi_mfcard.json"), 0, {"blocks 0, 7, 20-23"}},
    };
    for (const auto& c : cases) {
        const ToolRun run = tovi({"diff", c.a, c.b});
        EXPECT_EQ(run.status, c.status) << c.b << describe(run);
        for (const std::string& line : c.lines) EXPECT_THAT(run.out, HasSubstr(line)) << c.b;
    }
    const ToolRun json = tovi({"--json", "diff", fixture("mct_partial.mct"), "changed.mct"});
    EXPECT_EQ(json.status, 1) << describe(json);
    EXPECT_EQ(json_of(json)["blocks"][0]["differing_bytes"], nlohmann::json::array({1}));
    EXPECT_EQ(json_of(json)["same"], false);
}

TEST_F(ToolTest, DiffOfADumpAndTheCardReadsTheCardWithTheDumpsKeys) {
    write_all(file("card.json"), read_all(fixture("pm3_mfc_v2.json")));
    ASSERT_EQ(on_card("card.json", {"dump", "-o", "before.json", "-k", "A0A1A2A3A4A5"}).status, 0);
    // The dump's own keys open sector 1, which the default key does not.
    const ToolRun same = on_card("card.json", {"diff", "before.json"});
    EXPECT_EQ(same.status, 0) << describe(same);
    EXPECT_THAT(same.out, HasSubstr("B the card C0FFEE01"));
    EXPECT_THAT(same.out, HasSubstr("same"));

    ASSERT_EQ(on_card("card.json", {"write", "6", "-k", "B0B1B2B3B4B5", "-b",
                                    "FFEEDDCCBBAA99887766554433221100"})
                  .status,
              0);
    const ToolRun different = on_card("card.json", {"diff", "before.json"});
    EXPECT_EQ(different.status, 1) << describe(different);
    EXPECT_THAT(different.out, HasSubstr("          B FF EE DD CC BB AA 99 88"));
    EXPECT_THAT(different.out, HasSubstr("1 block and 0 keys differ"));

    const ToolRun missing = tovi({"diff", "nowhere.json"});
    EXPECT_EQ(missing.status, 2) << describe(missing);
}

}  // namespace
}  // namespace tovi::cli::testing
