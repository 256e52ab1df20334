// The tovi tool on tcp:// and rfc2217:// ports through a real ser2net: a whole-card dump
// that matches the reader's card, and a restore that puts a changed dump back.
#include <gtest/gtest.h>

#include <string>

#include "run_tool.h"
#include "ser2net_server.h"
#include "tovi_sim/line_server.h"

namespace {

using tovi::cli::testing::run_tovi;
using tovi::cli::testing::TempDir;
using tovi::cli::testing::ToolRun;
using tovi::test::Ser2net;
using tovi::test::Ser2netMode;
namespace sim = tovi::sim;

// Runs the command-line tool against a simulated reader that a real ser2net puts on the network,
// once in raw and once in rfc2217 mode. The fixture chains a patterned card, a line server holding
// it, ser2net on that server's slave path and a scratch directory. The tests pass the server's
// name as the port, then compare the dump file with the card in the simulator, or look at the
// tool's exit status and error text.
std::string describe(const ToolRun& run) {
    return "exit " + std::to_string(run.status) + "\nout: " + run.out + "\nerr: " + run.err;
}

// Gives the data blocks differing contents, so that one dumped into the wrong place shows: block 1
// begins 07 14 21, block 2 begins 0E 1B 28. Block 0 and the trailers stay as the card was made.
sim::Card patterned_card() {
    sim::Card card;
    for (int block = 1; block < sim::kBlockCount; ++block) {
        if (sim::is_trailer(block)) continue;
        sim::Block content{};
        for (int i = 0; i < sim::kBlockSize; ++i)
            content[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(block * 7 + i * 13);
        content[15] = 0xFF;  // IAC on a telnet line
        card.set_block(block, content);
    }
    return card;
}

class ToolOverSer2net : public ::testing::TestWithParam<Ser2netMode> {
  protected:
    sim::LineServer reader{sim::ReaderModel(patterned_card()), [] {
                               sim::LineServerOptions options;
                               options.pacing = sim::Pacing::unpaced;
                               return options;
                           }()};
    // Must follow the reader, whose slave path it needs; destruction in reverse order ends ser2net
    // before the line it holds.
    Ser2net server{TOVI_SER2NET, reader.slave_path(), GetParam()};
    TempDir dir;
};

TEST_P(ToolOverSer2net, DumpsTheWholeCardAndRestoresAChangedDump) {
    const std::string file = dir.file("card.mfd");
    const ToolRun dump =
        run_tovi({"--port", server.name(), "--baud", "115200", "dump", "-o", file}, dir.path());
    ASSERT_EQ(dump.status, 0) << describe(dump);
    const auto dumped = sim::Card::load(file);
    ASSERT_TRUE(dumped.has_value());
    // A copy from before the restore, so block 10 can be compared with its old content at the end.
    const sim::Card card = *reader.card();
    for (int block = 1; block < sim::kBlockCount; ++block) {
        EXPECT_EQ(dumped->block(block), card.block(block)) << "block " << block;
    }

    sim::Card changed = *dumped;
    sim::Block fresh{};
    fresh.fill(0xFF);
    changed.set_block(9, fresh);
    changed.set_block(62, sim::Block{});
    ASSERT_TRUE(changed.save(file));
    const ToolRun restore =
        run_tovi({"--port", server.name(), "--baud", "115200", "restore", file}, dir.path());
    ASSERT_EQ(restore.status, 0) << describe(restore);
    EXPECT_EQ(reader.card()->block(9), fresh);
    EXPECT_EQ(reader.card()->block(62), sim::Block{});
    EXPECT_EQ(reader.card()->block(10), card.block(10));
}

TEST_P(ToolOverSer2net, AServerThatIsGoneIsNamedAsSuch) {
    // The name still carries the port number, where nothing listens any more.
    server.stop();
    const ToolRun run = run_tovi({"--port", server.name(), "uid"}, dir.path());
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("no server"), std::string::npos) << describe(run);
}

INSTANTIATE_TEST_SUITE_P(Modes, ToolOverSer2net,
                         ::testing::Values(Ser2netMode::raw, Ser2netMode::rfc2217),
                         [](const auto& info) {
                             return info.param == Ser2netMode::raw ? "Raw" : "Rfc2217";
                         });

}  // namespace
