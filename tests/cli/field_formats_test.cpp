// The field's file formats as their own tools write them: files made by hand from each tool's
// definition (tests/cli/fixtures/) read correctly, every format keeps what it can of unknown
// bytes through a write and a read, and the readers refuse what is not their format.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "default_keys.h"
#include "dump_diff.h"
#include "dump_file.h"
#include "eml_dump.h"
#include "hex_text.h"
#include "json_dump.h"
#include "key_bin.h"
#include "key_dictionary.h"
#include "mct_dump.h"

namespace tovi::cli {
namespace {

std::string fixture(const std::string& name) {
    // Binary mode keeps line ends as they are in the file, so the readers see the very bytes the
    // tool wrote.
    std::ifstream in(std::string(TOVI_CLI_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    // A file that cannot be opened also reads as empty, so this names a missing fixture before the
    // parse failure that follows.
    EXPECT_FALSE(content.str().empty()) << name;
    return content.str();
}

// The parse result is used unchecked, so the text must be exactly 32 hex digits; key() below needs
// 12 in the same way.
Block block(const char* hex) {
    return *parse_hex_array<Block>(hex);
}
Key key(const char* hex) {
    return *parse_hex_array<Key>(hex);
}

// These are the first four bytes of kBlock0. The fifth is their XOR: C0 ^ FF ^ EE ^ 01 = D0.
constexpr Uid kFixtureUid = {0xC0, 0xFF, 0xEE, 0x01};
const char* const kBlock0 = "C0FFEE01D00804006263646566676869";
// A value block holding 1000: E8030000 with the low byte first, its inverse 17FCFFFF, the value
// again, then the address 04 and its inverse FB, twice.
const char* const kValueBlock4 = "E803000017FCFFFFE803000004FB04FB";

// A card image with some of everything: partly known blocks, unknown blocks, keys found.
CardImage mixed_image() {
    CardImage image;
    // Starts at 1 because set_uid_block fills block 0 and makes only its first five bytes known.
    for (int b = 1; b < kBlockCount; ++b) {
        // The product is cut to 8 bits: byte 13 of block 20 is 260 and would be stored as 4.
        for (int i = 0; i < kBlockSize; ++i) image.blocks[b][i] = static_cast<std::uint8_t>(b * i);
        image.known[b] = true;
    }
    image.set_uid_block(kFixtureUid);
    image.blocks[20] = Block{};
    image.known[20] = false;
    // The arguments are a start and a length, so this is bytes 6 to 9 of sector 5's trailer.
    image.known[23] = KnownBytes::range(6, 4);  // access bits only
    // Only the key list gets these two keys; the trailers, blocks 7 and 11, keep their pattern
    // bytes. A format that puts found keys into the trailer therefore changes those blocks.
    image.keys[1].key_a = key("A0A1A2A3A4A5");
    image.keys[2].key_b = key("B0B1B2B3B4B5");
    // Must come after the last mark is set. Bytes 0 to 5 and 10 to 15 of block 23 still hold the
    // pattern until here, and the readers give zero for unknown bytes, so the round trips would
    // not compare equal.
    image.clear_unknown_bytes();
    return image;
}

TEST(CardImage, BlockZeroHoldsTheUidAndItsCheckByteOnly) {
    // The check byte is the XOR of the four UID bytes: 1A ^ 2B = 31, ^ 3C = 0D, ^ 4D = 40.
    const std::pair<Uid, std::uint8_t> cases[] = {
        {{0x1A, 0x2B, 0x3C, 0x4D}, 0x40},
        {{0xC0, 0xFF, 0xEE, 0x01}, 0xD0},
        {{0x00, 0x00, 0x00, 0x00}, 0x00},
        {{0xFF, 0x00, 0xFF, 0x01}, 0x01},
    };
    for (const auto& [uid, check] : cases) {
        CardImage image;
        // Filled with a nonzero value first, so the zeros found from byte 5 on must have been
        // written by set_uid_block.
        image.blocks[0].fill(0xAA);
        image.set_uid_block(uid);
        EXPECT_EQ(image.blocks[0][4], check);
        // Known marks are kept per byte. A block's mark converts to true only when all 16 bytes
        // are known, so a plain false can still mean partly known.
        EXPECT_EQ(image.known[0], kUidAndCheckBytes);
        EXPECT_FALSE(image.known[0]);  // as a whole, block 0 is not known
        for (int i = 5; i < kBlockSize; ++i) EXPECT_EQ(image.blocks[0][i], 0) << i;
        EXPECT_EQ(uid_of_block0(image), uid);
    }
}

TEST(Pm3Json, TheCurrentLayoutReadsEveryBlockKeyAndTheUid) {
    // Both layouts must give the same image, so one set of checks serves the two files.
    for (const char* name : {"pm3_mfc_v2.json", "pm3_mfcard.json"}) {
        const auto parsed = read_json_dump(fixture(name));
        ASSERT_TRUE(parsed) << name << ": " << parsed.error;
        const CardImage& image = *parsed.value;
        EXPECT_EQ(image.uid, kFixtureUid) << name;
        for (int b = 0; b < kBlockCount; ++b) EXPECT_TRUE(image.known[b]) << name << " " << b;
        EXPECT_EQ(image.blocks[0], block(kBlock0)) << name;
        EXPECT_EQ(image.blocks[4], block(kValueBlock4)) << name;
        EXPECT_EQ(image.keys[1].key_a, key("A0A1A2A3A4A5")) << name;
        EXPECT_EQ(image.keys[1].key_b, key("B0B1B2B3B4B5")) << name;
        EXPECT_EQ(image.keys[15].key_b, key("FFFFFFFFFFFF")) << name;
    }
}

TEST(Pm3Json, TheLayoutToviWroteBeforeStillReadsWithItsUnknownBlocksAndKeys) {
    const auto parsed = read_json_dump(fixture("tovi_mfcard.json"));
    ASSERT_TRUE(parsed) << parsed.error;
    const CardImage& image = *parsed.value;
    EXPECT_EQ(image.uid, kFixtureUid);
    // none() asks for more than EXPECT_FALSE would: a partly known block also converts to false,
    // but here no byte may be known.
    for (int b : {0, 20, 21, 22, 23}) EXPECT_TRUE(image.known[b].none()) << b;
    EXPECT_TRUE(image.known[4]);
    EXPECT_FALSE(image.keys[5].key_a);
    EXPECT_FALSE(image.keys[1].key_b);
    EXPECT_EQ(image.keys[1].key_a, key("A0A1A2A3A4A5"));
    // "KeyB": null: the trailer's key B bytes are unknown, whatever the block held there, so
    // no restore writes them.
    EXPECT_EQ(image.known[7], KnownBytes::range(0, 10));
    EXPECT_EQ(image.blocks[7], block("A0A1A2A3A4A578778869000000000000"));
    EXPECT_TRUE(image.known[3]);
}

TEST(Pm3Json, WritesTheCurrentLayoutWithUnknownsMarkedNeverInvented) {
    const auto document = nlohmann::json::parse(write_json_dump(mixed_image()));
    EXPECT_EQ(document["FileType"], "mfc v2");
    EXPECT_EQ(document["Card"]["UID"], "C0FFEE01");
    // mixed_image sets neither SAK nor ATQA, so both are written as null.
    EXPECT_TRUE(document["Card"]["SAK"].is_null());
    EXPECT_TRUE(document["Card"]["ATQA"].is_null());
    // Every block is there, as readers that stop at the first missing one need.
    ASSERT_EQ(document["blocks"].size(), 64u);
    // Ten digits of UID and check byte, then 22 zeros for the eleven unknown bytes. The zeros
    // alone would look like data; UnknownBytes tells them apart.
    EXPECT_EQ(document["blocks"]["0"], "C0FFEE01D0" + std::string(22, '0'));
    EXPECT_EQ(document["blocks"]["20"], std::string(32, '0'));
    // Only a wholly unknown block is listed here. Blocks 0 and 23, known in part, go into
    // UnknownBytes by byte number.
    EXPECT_EQ(document["UnknownBlocks"], nlohmann::json::array({20}));
    // Bytes 5 to 15 make eleven.
    EXPECT_EQ(document["UnknownBytes"]["0"].size(), 11u);
    EXPECT_EQ(document["UnknownBytes"]["23"],
              nlohmann::json::array({0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15}));
    EXPECT_FALSE(document["SectorKeys"]["5"]["AccessConditions"].is_null());  // bytes 6-9 known
    // Block 3, the trailer of sector 0, is known whole, yet KeyA is null: the entry follows the
    // keys found and not the trailer's bytes.
    EXPECT_TRUE(document["SectorKeys"]["0"]["KeyA"].is_null());

    // With SAK and ATQA known, as a file of another tool gives them, they go out again.
    const auto pm3 = read_json_dump(fixture("pm3_mfc_v2.json"));
    ASSERT_TRUE(pm3) << pm3.error;
    const auto again = nlohmann::json::parse(write_json_dump(*pm3.value));
    EXPECT_EQ(again["Card"]["SAK"], "08");
    EXPECT_EQ(again["Card"]["ATQA"], "0400");
}

TEST(Pm3Json, WritesTheAtqaAndSakTheReaderGaveWithoutMakingBlock0Known) {
    CardImage image = mixed_image();
    // The two bytes are written in the order they are held, so 44 03 becomes "4403" with no swap.
    image.atqa = std::array<std::uint8_t, 2>{0x44, 0x03};
    image.sak = 0x18;
    const auto document = nlohmann::json::parse(write_json_dump(image));
    EXPECT_EQ(document["Card"]["ATQA"], "4403");
    EXPECT_EQ(document["Card"]["SAK"], "18");
    EXPECT_EQ(document["blocks"]["0"], "C0FFEE01D0" + std::string(22, '0'));
    // kBlock0 shows a card's SAK and ATQA again from byte 5 on (08, 04 00). The values given by
    // the reader must not be copied there, so bytes 5 to 15 stay unknown.
    EXPECT_EQ(document["UnknownBytes"]["0"],
              nlohmann::json::array({5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
}

TEST(Pm3Json, RefusesOtherCardsAndMalformedUnknownMarks) {
    // Another card's file type, a type that is not a string, then unknown marks of the wrong
    // shape: a list in place of an object, a block or byte number one past the end, a bare number
    // in place of a list, and a number given as a string.
    const char* cases[] = {
        R"({"FileType": "mfu", "blocks": {}})",
        R"({"FileType": 2, "blocks": {}})",
        R"({"blocks": {}, "UnknownBytes": []})",
        R"({"blocks": {}, "UnknownBytes": {"64": [1]}})",
        R"({"blocks": {}, "UnknownBytes": {"3": [16]}})",
        R"({"blocks": {}, "UnknownBytes": {"3": 1}})",
        R"({"blocks": {}, "UnknownBytes": {"3": ["1"]}})",
    };
    for (const char* text : cases) {
        const auto parsed = read_json_dump(text);
        EXPECT_FALSE(parsed) << text;
        EXPECT_FALSE(parsed.error.empty()) << text;
    }
}

TEST(MctDump, AHandMadeFileReadsSectorsDashesAndDeadSectors) {
    const auto parsed = read_mct_dump(fixture("mct_partial.mct"));
    ASSERT_TRUE(parsed) << parsed.error;
    const CardImage& image = *parsed.value;
    EXPECT_EQ(image.uid, kFixtureUid);
    EXPECT_EQ(image.blocks[0], block(kBlock0));
    EXPECT_TRUE(image.known[0]);
    EXPECT_EQ(image.blocks[4], block(kValueBlock4));  // written in lower case
    // The trailer is known whole because the file gives both keys along with the access bits.
    EXPECT_TRUE(image.known[7]);
    EXPECT_EQ(image.keys[1].key_a, key("A0A1A2A3A4A5"));
    EXPECT_EQ(image.keys[1].key_b, key("B0B1B2B3B4B5"));
    // Sector 2 was dead, sector 3's first block not read and its key A not found.
    for (int b = 8; b < 12; ++b) EXPECT_TRUE(image.known[b].none()) << b;
    EXPECT_TRUE(image.known[12].none());
    EXPECT_TRUE(image.known[13]);
    // Ten bytes from byte 6: the access bits and key B. The six bytes of key A are the unknown
    // ones.
    EXPECT_EQ(image.known[15], KnownBytes::range(6, 10));
    EXPECT_FALSE(image.keys[3].key_a);
    EXPECT_EQ(image.keys[3].key_b, key("FFFFFFFFFFFF"));
    // Sectors the file leaves out are unknown.
    for (int b = 16; b < kBlockCount; ++b) EXPECT_TRUE(image.known[b].none()) << b;
}

TEST(MctDump, WritesEverySectorWithDashesForWhatIsNotKnown) {
    const std::string text = write_mct_dump(mixed_image());
    EXPECT_EQ(text.substr(0, 44), "+Sector: 0\nC0FFEE01D0----------------------\n");
    // Sector 5 starts with block 20, which is unknown as a whole.
    EXPECT_NE(text.find("+Sector: 5\n--------------------------------\n"), std::string::npos);
    // The trailer carries the access bits it knows and the keys found.
    EXPECT_NE(text.find("\nA0A1A2A3A4A5"), std::string::npos);
    // Block 23 knows only bytes 6 to 9: twelve dashes for key A, eight digits, twelve dashes for
    // key B.
    EXPECT_NE(
        text.find("------------" + to_hex(&mixed_image().blocks[23][6], 4) + "------------\n"),
        std::string::npos);
    EXPECT_NE(text.find("+Sector: 15\n"), std::string::npos);
}

TEST(MctDump, RefusesWhatIsNotTheFormat) {
    const std::string row(32, '0');
    const std::string sector = "+Sector: 1\n" + row + "\n" + row + "\n" + row + "\n" + row + "\n";
    // A dash stands for half of an unknown byte, so "F-" mixes known and unknown in one byte and
    // is refused. A sector may appear once and holds exactly four block lines, and a block line
    // before the first header belongs to no sector.
    const std::pair<std::string, std::string> cases[] = {
        {"", "no \"+Sector: N\" line"},
        {"+Sector: 16\n" + row + "\n", "line 1: sector 16"},
        {sector + sector, "line 6: sector 1 again"},
        {"+Sector: 1\n" + row + "\n", "ends before its four blocks"},
        {"+Sector: 1\nF-" + row.substr(2) + "\n", "line 2"},
        {"+Sector: 1\n" + row.substr(1) + "\n", "line 2"},
        {"+Sector: x\n", "line 1"},
        {row + "\n", "line 1"},
        {sector + row + "\n", "line 6"},
    };
    for (const auto& [text, where] : cases) {
        const auto parsed = read_mct_dump(text);
        EXPECT_FALSE(parsed) << text;
        EXPECT_NE(parsed.error.find(where), std::string::npos) << parsed.error;
    }
}

TEST(EmlDump, CommentLinesOfAnotherToolArePassedOver) {
    const auto parsed = read_eml_dump(fixture("commented.eml"));
    ASSERT_TRUE(parsed) << parsed.error;
    EXPECT_EQ(parsed.value->blocks[0], block(kBlock0));
    // Block 4 in its right place shows that comment lines are not counted as blocks.
    EXPECT_EQ(parsed.value->blocks[4], block(kValueBlock4));
    for (int b = 0; b < kBlockCount; ++b) EXPECT_TRUE(parsed.value->known[b]) << b;
}

TEST(EmlDump, RefusesAMalformedUnknownBytesComment) {
    const std::string rest = write_eml_dump(mixed_image());
    for (const char* comment :
         {"# unknown bytes 16", "# unknown bytes 5-", "# unknown bytes 9-3", "# unknown bytes x"}) {
        const auto parsed = read_eml_dump(std::string(comment) + "\n" + rest);
        EXPECT_FALSE(parsed) << comment;
        EXPECT_NE(parsed.error.find("line 1"), std::string::npos) << parsed.error;
    }
}

// What each format keeps of a partly known image through a write and a read.
TEST(DumpFile, EachFormatMarksTheUnknownItCanAndZeroesTheRest) {
    const CardImage image = mixed_image();
    // The raw form is left out of this loop and checked at the end, as it cannot mark a byte
    // unknown.
    for (DumpFormat format : {DumpFormat::eml, DumpFormat::json, DumpFormat::mct}) {
        const auto back = read_dump(format, write_dump(format, image));
        ASSERT_TRUE(back) << format_name(format) << ": " << back.error;
        EXPECT_EQ(back.value->uid, image.uid) << format_name(format);
        for (int b = 0; b < kBlockCount; ++b) {
            // MCT's trailer lines carry the keys found (sector 1's key A, sector 2's key B).
            if (format == DumpFormat::mct && (b == 7 || b == 11)) continue;
            EXPECT_EQ(back.value->known[b], image.known[b]) << format_name(format) << " " << b;
            EXPECT_EQ(back.value->blocks[b], image.blocks[b]) << format_name(format) << " " << b;
        }
    }
    const auto mct = read_dump(DumpFormat::mct, write_dump(DumpFormat::mct, image));
    ASSERT_TRUE(mct) << mct.error;
    EXPECT_EQ(mct.value->keys[1].key_a, image.keys[1].key_a);
    EXPECT_EQ(mct.value->keys[2].key_b, image.keys[2].key_b);
    // Sector 5's trailer has dashes where key A belongs, and these must not be read back as a key
    // of zeros.
    EXPECT_FALSE(mct.value->keys[5].key_a);  // only its access bits are known
    const auto raw = read_dump(DumpFormat::raw, write_dump(DumpFormat::raw, image));
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw.value->blocks, image.blocks);  // the raw form has no mark: zero, known
}

TEST(DumpFile, TheFormatIsFoundByNameOrElseByContent) {
    const std::string raw(1024, '\0');
    // A name with a known extension decides without regard to the content. Otherwise 1024 bytes
    // mean raw, a brace after optional spaces JSON, a sector header MCT, and hex digits EML.
    const std::tuple<const char*, std::string, DumpFormat> cases[] = {
        {"card.mct", "", DumpFormat::mct},
        {"card.dump", raw, DumpFormat::raw},
        {"card", raw, DumpFormat::raw},
        {"card", "  {\"blocks\": {}}", DumpFormat::json},
        {"card.txt", "+Sector: 0\n", DumpFormat::mct},
        {"card", "00112233", DumpFormat::eml},
        {"card.json", "+Sector: 0", DumpFormat::json},  // the name first
    };
    for (const auto& [name, content, format] : cases) {
        // Only the chosen format is checked, since contents such as "00112233" are far too short
        // to be a whole dump.
        EXPECT_EQ(read_any_dump(name, content).format, format) << name;
    }
}

TEST(KeyBin, AFileOfTheFieldsLayoutIsAListOfKeysToTry) {
    std::string bytes;
    // Sixteen keys A come first, then sixteen keys B, six bytes each: 192 bytes.
    for (int type = 0; type < 2; ++type) {
        for (int sector = 0; sector < kSectorCount; ++sector) {
            // Sector 3's keys are the field's placeholder; sector 4 repeats sector 1's.
            const int value = sector == 3 ? 0xFF : sector == 4 ? 1 : sector + 16 * type;
            // The key is one value six times over: 00 to 0F for keys A and 10 to 1F for keys B,
            // apart from sectors 3 and 4.
            bytes += std::string(6, static_cast<char>(value));
        }
    }
    ASSERT_EQ(bytes.size(), 192u);
    // The dictionary reader must recognise the binary layout by itself and give the same list as
    // read_key_bin.
    for (const auto& parsed : {read_key_bin(bytes), read_key_dictionary(bytes)}) {
        ASSERT_TRUE(parsed) << parsed.error;
        const std::vector<Key>& keys = *parsed.value;
        ASSERT_EQ(keys.size(), 29u);  // 32, less sector 4's two and the second FF key
        EXPECT_EQ(keys[0], Key{});
        EXPECT_EQ(keys[3], key("FFFFFFFFFFFF"));
        // Repeats are dropped and the first place is kept. Keys A leave 15 entries (sector 4's is
        // gone), so index 15 is sector 0's key B. Keys B then lose sectors 3 and 4, which puts
        // sector 15's at index 28.
        EXPECT_EQ(keys[15], key("101010101010"));
        EXPECT_EQ(keys[28], key("1F1F1F1F1F1F"));
    }
    for (std::size_t size : {0u, 191u, 193u, 1024u}) {
        EXPECT_FALSE(read_key_bin(std::string(size, '\xA5'))) << size;
    }
}

TEST(KeyBin, WritesKeysAThenKeysBAndThePlaceholderForKeysNotFound) {
    const CardImage image = mixed_image();
    const std::string bytes = write_key_bin(image);
    ASSERT_EQ(bytes.size(), 192u);
    EXPECT_EQ(bytes.substr(6, 6), "\xA0\xA1\xA2\xA3\xA4\xA5");
    // The keys B start at 16 * 6 = 96, and sector 2's is 12 bytes further on.
    EXPECT_EQ(bytes.substr(96 + 12, 6), "\xB0\xB1\xB2\xB3\xB4\xB5");
    // Sector 0 has no key found, so the placeholder of six FF bytes keeps the later keys at their
    // offsets.
    EXPECT_EQ(bytes.substr(0, 6), std::string(6, '\xFF'));
    EXPECT_EQ(key_bin_name(image), "hf-mf-C0FFEE01-key.bin");
    // A text list of 192 bytes stays a text list.
    std::string text;
    for (int i = 0; i < 16; ++i) text += "A0A1A2A3A4A5\n";
    ASSERT_EQ(text.size(), 208u);
    // Fourteen key lines of 13 characters are 182, and the comment line adds 10. That makes
    // exactly the size of a binary key file, so size alone cannot decide what the file is.
    text = text.substr(0, 13 * 14) + "# comment\n";
    EXPECT_EQ(text.size(), 192u);
    const auto listed = read_key_dictionary(text);
    ASSERT_TRUE(listed) << listed.error;
    // The fourteen lines hold the same key, which is listed once.
    EXPECT_EQ(listed.value->size(), 1u);
}

TEST(DefaultKeys, TheShippedDictionaryIsEmbeddedAndHoldsTheKnownDefaults) {
    // The path climbs out of the fixtures folder to the shipped file, so the embedded text is held
    // to be the same byte for byte.
    EXPECT_EQ(default_key_text(), fixture("../../../cli/keys/default.keys"));
    const std::vector<Key> keys = default_keys();
    const std::vector<Key> first = {key("FFFFFFFFFFFF"), key("A0A1A2A3A4A5"), key("D3F7D3F7D3F7"),
                                    key("000000000000"), key("B0B1B2B3B4B5")};
    // An ASSERT, because std::equal below reads five elements from keys and must not run on a
    // shorter list.
    ASSERT_GE(keys.size(), 20u);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), keys.begin()));
    for (const char* known : {"4D3A99C351DD", "1A982C7E459A", "AABBCCDDEEFF", "714C5C886E97",
                              "587EE5F9350F", "A0478CC39091", "533CB6C723F6", "8FD0A4F256E9"}) {
        EXPECT_NE(std::find(keys.begin(), keys.end(), key(known)), keys.end()) << known;
    }
    // Each key once: a repeated line would cost an attempt per sector for nothing.
    std::size_t lines = 0;
    std::string_view text = default_key_text();
    // take_line removes the line it returns from the front of text, which is what ends the loop.
    while (!text.empty()) {
        const std::string_view line = take_line(text);
        lines += !line.empty() && line.front() != '#' ? 1 : 0;
    }
    EXPECT_EQ(lines, keys.size());
}

TEST(DumpDiff, OnlyBytesKnownOnBothSidesCanDiffer) {
    CardImage a = mixed_image();
    CardImage b = a;
    EXPECT_TRUE(diff_of(a, b).same());
    // Block 0 known whole on one side: not compared, still the same.
    b.blocks[0] = block(kBlock0);
    b.known[0] = true;
    const DumpDiff one_sided = diff_of(a, b);
    // Bytes 5 to 15 are known in b only. The block is listed with them under one_side, but that
    // alone does not make the dumps differ.
    EXPECT_TRUE(one_sided.same());
    ASSERT_EQ(one_sided.blocks.size(), 1u);
    EXPECT_EQ(one_sided.blocks[0].one_side, KnownBytes::range(5, 11));
    // A byte unknown on one side hides a difference; a known one shows it.
    b.blocks[0][2] ^= 0xFF;
    b.blocks[9][3] ^= 0xFF;
    // Byte 3 of block 9 now differs, but a no longer knows it. Its value is zeroed as well, to
    // keep unknown bytes zero.
    a.known[9].set(3, false);
    a.blocks[9][3] = 0;
    b.keys[1].key_a = key("FFFFFFFFFFFF");
    const DumpDiff diff = diff_of(a, b);
    EXPECT_FALSE(diff.same());
    // Block 0 alone counts: byte 2 is known on both sides, while block 9's change is hidden.
    EXPECT_EQ(diff.differing_blocks(), 1);
    EXPECT_EQ(diff.blocks[0].differing, KnownBytes::range(2, 1));
    // No trailer byte was changed, so this difference comes from comparing the key lists apart
    // from the blocks.
    ASSERT_EQ(diff.keys.size(), 1u);
    EXPECT_EQ(diff.keys[0].sector, 1);
    EXPECT_EQ(diff.keys[0].type, 'A');
}

}  // namespace
}  // namespace tovi::cli
