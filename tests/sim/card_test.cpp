// The card as a new one comes, and its raw dump file.
#include "tovi_sim/card.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace tovi::sim {
namespace {

std::string temporary_path(const char* name) {
    return ::testing::TempDir() + "tovi_sim_" + std::to_string(::getpid()) + "_" + name;
}

TEST(Card, FreshCardHasManufacturerBlockAndTransportTrailers) {
    const Card card = Card::fresh({0xDE, 0xAD, 0xBE, 0xEF});
    const Block& block0 = card.block(0);
    EXPECT_EQ(card.uid(), (Uid{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(block0[4], 0xDE ^ 0xAD ^ 0xBE ^ 0xEF);  // BCC
    EXPECT_EQ(block0[5], 0x08);                       // SAK
    EXPECT_EQ(block0[6], 0x04);                       // ATQA 00 04, low byte first
    EXPECT_EQ(block0[7], 0x00);
    for (int block = 1; block < kBlockCount; ++block) {
        const Block expected = is_trailer(block)
                                   ? Block{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07,
                                           0x80, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}
                                   : Block{};
        EXPECT_EQ(card.block(block), expected) << "block " << block;
    }
}

TEST(Card, DumpFileRoundTrip) {
    Card card = Card::fresh(kDefaultUid);
    card.set_block(9, Block{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const std::string path = temporary_path("round.mfd");
    ASSERT_TRUE(card.save(path));
    std::ifstream raw(path, std::ios::binary | std::ios::ate);
    EXPECT_EQ(raw.tellg(), kDumpSize);
    // Block 9 sits at byte 144 of the file: the plain block-by-block layout other tools use.
    raw.seekg(9 * 16);
    EXPECT_EQ(raw.get(), 1);
    const auto loaded = Card::load(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, card);
    std::remove(path.c_str());
}

// A save that cannot finish (here a file-size limit, as a full disk) keeps the old file whole
// and names the system's reason; run in a child so that the limit stays there.
TEST(Card, ASaveThatCannotFinishKeepsTheOldFile) {
    const std::string path = temporary_path("kept.mfd");
    Card old = Card::fresh(kDefaultUid);
    old.set_block(4, Block{4, 4, 4, 4});
    ASSERT_TRUE(old.save(path));
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{512, 512};
        std::string reason;
        const bool saved =
            ::setrlimit(RLIMIT_FSIZE, &limit) == 0 && Card::fresh({1, 2, 3, 4}).save(path, &reason);
        ::_exit(saved ? 0 : reason == "File too large" ? 3 : 4);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 3);
    const auto kept = Card::load(path);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, old);
    std::remove(path.c_str());
}

TEST(Card, RefusesFilesThatAreNoDump) {
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1023}, std::size_t{1025}, std::size_t{4096}}) {
        const std::string path = temporary_path("bad.bin");
        {
            std::ofstream out(path, std::ios::binary);
            out << std::string(size, '\x11');
        }
        EXPECT_FALSE(Card::load(path)) << size << " bytes";
        std::remove(path.c_str());
    }
    EXPECT_FALSE(Card::load(temporary_path("missing.mfd")));
}

TEST(Card, ParsesUidTextsOfEightHexDigitsOnly) {
    EXPECT_EQ(parse_uid("1a2B3c4D"), (Uid{0x1A, 0x2B, 0x3C, 0x4D}));
    EXPECT_FALSE(parse_uid("1A2B3C4"));
    EXPECT_FALSE(parse_uid("1A2B3C4D5"));
    EXPECT_FALSE(parse_uid("1A2B3C4G"));
    EXPECT_EQ(uid_text({0x01, 0xAB, 0x00, 0xFF}), "01AB00FF");
}

}  // namespace
}  // namespace tovi::sim
