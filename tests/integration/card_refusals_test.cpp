// A host that meets refusals on a card: a refused read ends the card's session, so a host that
// carries on gets "no card", and a host that runs the road again after each refusal reads all
// the rest of the card.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sim_session.h"
#include "tovi_sim/access_rules.h"
#include "tovi_sim/card.h"

namespace tovi::test {
namespace {

using sim::Status;

// Sector 1: block 5 for key B only (key B secret); sector 2: block 9 for nobody; sector 3:
// access bits whose inverted copy disagrees. Every data block holds its own number.
sim::Card card_with_refusals() {
    sim::Card card = sim::Card::fresh(sim::kDefaultUid);
    for (int block = 1; block < sim::kBlockCount; ++block) {
        if (!sim::is_trailer(block)) card.set_block(block, sim::Block{std::uint8_t(block), 0xAB});
    }
    const auto set_codes = [&card](int sector, const std::array<std::uint8_t, 4>& codes) {
        sim::Block trailer = card.block(sim::trailer_of(sector));
        const auto bits = sim::encode_access_codes(codes);
        std::copy(bits.begin(), bits.end(), trailer.begin() + 6);
        card.set_block(sim::trailer_of(sector), trailer);
    };
    set_codes(1, {0, 3, 0, 3});
    set_codes(2, {0, 7, 0, 1});
    sim::Block blocked = card.block(15);
    blocked[8] ^= 0x01;
    card.set_block(15, blocked);
    return card;
}

std::string hex(const sim::Block& block) {
    char text[33];
    BCDtoASC(block.data(), text, 16);
    return text;
}

class CardRefusals : public SimSession {
  protected:
    void SetUp() override {
        server.insert_card(card_with_refusals());
        SimSession::SetUp();
    }
};

TEST_F(CardRefusals, AHostThatCarriesOnAfterARefusalGetsNoCard) {
    ASSERT_EQ(open_sector(kRamKeys, kKeyA, 1, kTransportKey), TOVI_OK);
    char data[33];
    EXPECT_EQ(tovi_read(4, data), TOVI_OK);
    EXPECT_EQ(tovi_read(5, data), status(Status::access_denied));
    EXPECT_EQ(tovi_read(6, data), status(Status::no_card));
    EXPECT_EQ(tovi_write(6, std::string(32, '1').c_str()), status(Status::no_card));
    ASSERT_EQ(open_sector(kRamKeys, kKeyA, 1, kTransportKey), TOVI_OK);
    EXPECT_EQ(tovi_read(6, data), TOVI_OK);
    EXPECT_EQ(std::string(data), hex(server.card()->block(6)));
}

TEST_F(CardRefusals, AHostThatRunsTheRoadAgainReadsTheRestOfTheCard) {
    const sim::Card card = *server.card();
    std::set<int> refused;
    int roads = 0;
    for (int sector = 0; sector < sim::kSectorCount; ++sector) {
        const auto road = [&] {
            ++roads;
            return open_sector(kRamKeys, kKeyA, sector, kTransportKey);
        };
        if (road() != 0) {
            for (int block = sector * 4; block < sector * 4 + 4; ++block) refused.insert(block);
            continue;
        }
        for (int block = sector * 4; block < sector * 4 + 4; ++block) {
            if (block == 0) continue;  // the library reads no block 0
            char data[33] = "";
            const int result = tovi_read(block, data);
            if (result != 0) {
                EXPECT_EQ(result, status(Status::access_denied)) << "block " << block;
                refused.insert(block);
                if (road() != 0) break;
                continue;
            }
            // Key A never reads back, nor a key B that the sector keeps secret.
            sim::Block expected = card.block(block);
            if (sim::is_trailer(block)) {
                std::fill(expected.begin(), expected.begin() + 6, 0);
                const auto codes = sim::decode_access_codes(expected.data() + 6);
                ASSERT_TRUE(codes);
                if (!sim::key_b_readable((*codes)[3]))
                    std::fill(expected.begin() + 10, expected.end(), 0);
            }
            EXPECT_EQ(std::string(data), hex(expected)) << "block " << block;
        }
    }
    EXPECT_EQ(refused, (std::set<int>{5, 9, 12, 13, 14, 15}));
    // One road per sector, and one more after each of the two refused reads.
    EXPECT_EQ(roads, sim::kSectorCount + 2);
}

}  // namespace
}  // namespace tovi::test
