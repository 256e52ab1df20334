// The plain C example host, run as a process of its own against the virtual reader.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tovi.h"
#include "tovi_sim/card.h"
#include "tovi_sim/line_server.h"

namespace {

// The example host's reader answers unpaced: a busy machine must not make it miss the
// library's reply window.
tovi::sim::LineServerOptions unpaced() {
    tovi::sim::LineServerOptions options;
    options.pacing = tovi::sim::Pacing::unpaced;
    return options;
}

// The exit code stays -1 if the host could not be started or was ended by a signal, so it matches
// neither the 0 nor the 1 that the tests expect.
struct HostRun {
    int exit_code = -1;
    std::string output;
};

HostRun run_host(const std::string& command) {
    HostRun run;
    // The shell sends the error stream into the same pipe, so the output holds both in one text.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) run.output += chunk;
    // The pipe is read to its end first. pclose waits for the host, and a host still writing into
    // a full pipe could not finish.
    const int status = ::pclose(pipe);
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    return run;
}

TEST(ExampleHost, WalksTheCardRoadAgainstTheVirtualReader) {
#ifndef TOVI_CARD_ROAD
    GTEST_SKIP() << "the example host is not built";
#else
    tovi::sim::LineServer server{tovi::sim::ReaderModel(), unpaced()};
    const HostRun run = run_host(std::string(TOVI_CARD_ROAD) + " " + server.path());
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("serial number 1A2B3C4D"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("transaction complete"), std::string::npos) << run.output;
    // The refused read of another sector, then the road again for that sector.
    const auto refused = run.output.find("tovi_read(block 8), sector 1       -> 4");
    // The position serves as the starting point of the next two searches, so they match only text
    // printed after the refusal. If it is npos, they fail as well.
    EXPECT_NE(refused, std::string::npos) << run.output;
    EXPECT_NE(run.output.find("tovi_authentication(sector 2)      -> 0", refused),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("block 8 holds 00000000000000000000000000000000", refused),
              std::string::npos)
        << run.output;
    ASSERT_TRUE(server.card().has_value());
    // Block 4 is checked on the card itself, not by what the host printed about it.
    char block[33];
    BCDtoASC(server.card()->block(4).data(), block, 16);
    EXPECT_STREQ(block, "00112233445566778899AABBCCDDEEFF");
#endif
}

TEST(ExampleHost, StopsAtTheFirstFailingStep) {
#ifndef TOVI_CARD_ROAD
    GTEST_SKIP() << "the example host is not built";
#else
    // std::nullopt leaves the reader without a card, so the very first step fails.
    tovi::sim::LineServer server(tovi::sim::ReaderModel(std::nullopt), unpaced());
    const HostRun run = run_host(std::string(TOVI_CARD_ROAD) + " " + server.path());
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find("tovi_request_2(0x26)               -> 1"), std::string::npos)
        << run.output;
    // The name of the next step must not appear at all, which shows that the host did not carry
    // on.
    EXPECT_EQ(run.output.find("tovi_anticoll"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("transaction failed"), std::string::npos) << run.output;
#endif
}

}  // namespace
