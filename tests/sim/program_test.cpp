// The tovi-sim program as a person or a script runs it: the slave's path as the first line,
// line commands on standard input, the card saved on request, a clean stop on SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "resources.h"
#include "tovi_sim/card.h"

namespace tovi::sim {
namespace {

// tovi-sim with pipes on its standard input, output and error.
class Program {
  public:
    // Forks and runs the program with its three standard streams on pipes. If a pipe cannot be
    // made, the constructor returns before the fork and pid_ and the descriptors stay -1.
    explicit Program(std::vector<std::string> args) {
        int in[2], out[2], err[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            // The originals must go once they are duplicated: a write end of its own input pipe
            // left open in the child would keep it from ever seeing the end of input.
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
            std::vector<char*> argv;
            // The program path goes in before the pointers are taken, since inserting moves the
            // strings; execv also needs the null pointer that closes the list.
            args.insert(args.begin(), TOVI_SIM_PROGRAM);
            for (auto& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
    }
    ~Program() {
        // Kills a child that is still running, as after an assertion that left the test early.
        // Once wait_exit has reaped it, the system may give its process id to another process,
        // hence the check of exited_.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {in_, out_, err_}) {
            if (fd >= 0) ::close(fd);
        }
    }

    // One line of standard output (or standard error), waiting up to 5 s.
    std::string line(bool from_error = false) {
        // One read may bring several lines or part of one, so each stream keeps what is left over
        // in its own buffer for the next call.
        std::string& buffered = from_error ? err_text_ : out_text_;
        const int fd = from_error ? err_ : out_;
        for (;;) {
            const auto end = buffered.find('\n');
            if (end != std::string::npos) {
                std::string text = buffered.substr(0, end);
                buffered.erase(0, end + 1);
                return text;
            }
            // The 5 s start afresh for each chunk. A timeout or a closed pipe gives a marker text
            // instead of a line, so the caller's comparison fails with something readable and the
            // test does not hang.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) return "<no line>";
            char chunk[256];
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got <= 0) return "<end>";
            buffered.append(chunk, static_cast<std::size_t>(got));
        }
    }
    void say(const std::string& text) {
        // The assertion can stand here because say returns void; when it fails, it leaves say but
        // not the test that called it.
        ASSERT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void signal(int number) { ::kill(pid_, number); }
    // The exit status, waiting up to 5 s; -1 when it did not exit.
    int wait_exit() {
        // 500 rounds of 10 ms make the 5 s; WNOHANG keeps each waitpid from blocking on a program
        // that never stops.
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // A death by signal becomes 128 plus its number, as in a shell: an unhandled
                // SIGTERM (15) gives 143 and so cannot pass for the exit status 0 of a clean stop.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(10000);
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    bool exited_ = false;
    std::string out_text_, err_text_;
};

// A raw host on the slave, one exchange at a time.
std::string talk(const std::string& path, const std::string& body) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return "<no port>";
    // Raw mode is needed on the slave: in the usual line mode a read waits for a newline, which
    // these replies do not have, and the ETX byte 03 would count as the interrupt character.
    termios settings{};
    ::tcgetattr(fd, &settings);
    ::cfmakeraw(&settings);
    ::cfsetspeed(&settings, B115200);
    ::tcsetattr(fd, TCSANOW, &settings);
    const std::string request = "60" + body + '\x03';
    std::string reply;
    if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        // Reads byte by byte up to ETX, so nothing after the reply is taken. Each byte may take up
        // to 1 s; after that the part that did arrive is returned, and an empty string means no
        // reply at all.
        while (reply.empty() || reply.back() != '\x03') {
            pollfd p{fd, POLLIN, 0};
            char c;
            if (::poll(&p, 1, 1000) <= 0 || ::read(fd, &c, 1) != 1) break;
            reply += c;
        }
    }
    ::close(fd);
    return reply;
}

std::string temporary(const char* name) {
    return tovi::test::unique_name(::testing::TempDir() + "tovi_sim_program") + name;
}

TEST(Program, ServesCommandsAndSavesTheCard) {
    const std::string card_file = temporary(".mfd");
    // With the file gone at the start, what Card::load finds further down can only come from the
    // save command.
    std::remove(card_file.c_str());
    Program program({"--card", card_file, "--uid", "0A0B0C0D", "--pin", "42", "--trace"});
    const std::string path = program.line();
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
    EXPECT_EQ(talk(path, "410126"), "6000020004\x03");
    // With --trace each exchange gives two lines on standard error, one for the request and one
    // for the reply. Only the first exchange is checked; the lines of the later ones stay unread.
    EXPECT_EQ(program.line(true), "-> 60410126<ETX>  request idle cards");
    EXPECT_EQ(program.line(true), "<- 6000020004<ETX>  ok: 0004");
    EXPECT_EQ(talk(path, "42050000000000"), "6000040A0B0C0D\x03");
    EXPECT_EQ(talk(path, "4A0101"), "6000023432\x03");  // the PIN "42"
    EXPECT_EQ(talk(path, "55011E"), "600000\x03");

    program.say("events\n");
    EXPECT_EQ(program.line(), "event 1: buzzer 1E");
    program.say("save\n");
    EXPECT_EQ(program.line(), "saved card 0A0B0C0D to " + card_file);
    const auto saved = Card::load(card_file);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->uid(), (Uid{0x0A, 0x0B, 0x0C, 0x0D}));

    program.say("remove\n");
    EXPECT_EQ(program.line(), "card removed");
    // Status 01 and LEN 00: with the card out of the field the program still answers, but the
    // request finds nothing.
    EXPECT_EQ(talk(path, "410152"), "600100\x03");
    program.say("insert " + card_file + "\n");
    EXPECT_EQ(program.line(), "inserted card 0A0B0C0D from " + card_file);
    // Thirty digits and an X make 31 characters, one more than an entry may hold.
    program.say("pin 123456789012345678901234567890X\n");
    EXPECT_EQ(program.line(), "error: a PIN holds at most 30 characters");
    program.say("frobnicate\n");
    // rfind from position 0 compares just the start of the line, which leaves the rest of the
    // message free to change.
    EXPECT_EQ(program.line().rfind("error: unknown command 'frobnicate'", 0), 0u);
    program.say("quit\n");
    EXPECT_EQ(program.wait_exit(), 0);
    std::remove(card_file.c_str());
}

// A card taken out and put back is the same card, blocks written before included.
TEST(Program, PutsTheRemovedCardBack) {
    Program program({"--uid", "0A0B0C0D", "--unpaced"});
    const std::string path = program.line();
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
    program.say("back\n");
    EXPECT_EQ(program.line(), "error: a card is in the field already");
    // Takes the card from the request to an authenticated sector 1, loading the key on the way.
    // The final bytes 01 07 are the sector and its last block, 1 x 4 + 3 = 7. It runs again after
    // the card comes back, before the block is read.
    const auto authenticate_sector_1 = [&] {
        EXPECT_EQ(talk(path, "410152"), "6000020004\x03");
        EXPECT_EQ(talk(path, "43040A0B0C0D"), "60000108\x03");
        EXPECT_EQ(talk(path, "4C080001FFFFFFFFFFFF"), "600000\x03");
        EXPECT_EQ(talk(path, "4407000A0B0C0D0107"), "600000\x03");
    };
    const std::string data = "00112233445566778899AABBCCDDEEFF";
    authenticate_sector_1();
    // LEN 11 (17) covers the block number and 16 data bytes. Block 04 is the first of sector 1,
    // which holds blocks 4 to 7, so the authentication above covers it.
    EXPECT_EQ(talk(path, "471104" + data), "600000\x03");
    program.say("remove\n");
    EXPECT_EQ(program.line(), "card removed");
    EXPECT_EQ(talk(path, "410152"), "600100\x03");
    // A second remove finds nothing to take out and must not lose the card set aside by the first,
    // since the back command that follows still has to return it.
    program.say("remove\n");
    EXPECT_EQ(program.line(), "no card in the field");
    program.say("back\n");
    EXPECT_EQ(program.line(), "card 0A0B0C0D back in the field");
    authenticate_sector_1();
    EXPECT_EQ(talk(path, "460104"), "600010" + data + "\x03");
    program.say("back\n");
    EXPECT_EQ(program.line(), "error: a card is in the field already");
    program.say("quit\n");
    EXPECT_EQ(program.wait_exit(), 0);
}

TEST(Program, SaysWhenNoCardWasRemoved) {
    Program program({"--no-card", "--unpaced"});
    ASSERT_EQ(program.line().rfind("/dev/", 0), 0u);
    program.say("back\n");
    EXPECT_EQ(program.line(), "error: no card was removed");
    program.say("quit\n");
    EXPECT_EQ(program.wait_exit(), 0);
}

TEST(Program, StopsCleanlyOnSigtermAndRemovesItsLink) {
    const std::string link = temporary(".link");
    Program program({"--link", link, "--unpaced"});
    const std::string path = program.line();
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
    // Talks through the link and not the slave's own path, which proves that the link leads to the
    // running program.
    EXPECT_EQ(talk(link, "4E00"), "600000\x03");
    program.signal(SIGTERM);
    // Status 0 and not 143 shows that the program handled the signal and was not killed by it.
    EXPECT_EQ(program.wait_exit(), 0);
    EXPECT_NE(::access(link.c_str(), F_OK), 0);
}

// readlink adds no terminating null, so the string is built from the returned length. It fails for
// a plain file as well as for a missing name; both give "<no link>".
std::string link_target(const std::string& link) {
    char buffer[4096];
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    return length < 0 ? "<no link>" : std::string(buffer, static_cast<std::size_t>(length));
}

// Two readers behind one link would each answer the other's host: the second one refuses.
TEST(Program, RefusesALinkThatAnotherReaderHolds) {
    const std::string link = temporary(".held");
    Program first({"--link", link, "--unpaced"});
    // Waiting for the first program's line makes sure that it is up before the second one tries
    // the same link.
    const std::string first_slave = first.line();
    ASSERT_EQ(first_slave.rfind("/dev/", 0), 0u) << first_slave;
    Program second({"--link", link, "--unpaced"});
    EXPECT_EQ(second.wait_exit(), 1);
    EXPECT_NE(second.line(true).find(link + " is in use"), std::string::npos);
    // The refusal must not disturb the holder: the link still leads to the first slave, and the
    // first program still answers through it.
    EXPECT_EQ(link_target(link), first_slave);
    EXPECT_EQ(talk(link, "4E00"), "600000\x03");
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait_exit(), 0);
    EXPECT_NE(::access(link.c_str(), F_OK), 0);
}

TEST(Program, TakesOverALinkLeftDanglingButNeverAFile) {
    const std::string dangling = temporary(".dangling");
    ASSERT_EQ(::symlink("/dev/pts/no-such-terminal", dangling.c_str()), 0);
    {
        // The inner scope ends this program before the second half of the test starts another.
        Program program({"--link", dangling, "--unpaced"});
        const std::string slave = program.line();
        EXPECT_EQ(link_target(dangling), slave);
        EXPECT_EQ(talk(dangling, "4E00"), "600000\x03");
        program.signal(SIGTERM);
        EXPECT_EQ(program.wait_exit(), 0);
    }
    const std::string file = temporary(".file");
    {
        FILE* kept = std::fopen(file.c_str(), "wb");
        ASSERT_NE(kept, nullptr);
        std::fputs("somebody's file", kept);
        std::fclose(kept);
    }
    Program program({"--link", file, "--unpaced"});
    EXPECT_EQ(program.wait_exit(), 1);
    // No link but an existing name: the plain file was not replaced by a link.
    EXPECT_EQ(link_target(file), "<no link>");
    EXPECT_EQ(::access(file.c_str(), F_OK), 0);
    std::remove(file.c_str());
    std::remove(dangling.c_str());
}

TEST(Program, RefusesABadCardFileAndUid) {
    const std::string bad = temporary(".bin");
    {
        FILE* file = std::fopen(bad.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("too short", file);
        std::fclose(file);
    }
    Program with_bad_file({"--card", bad});
    // Bad arguments end with status 2, a link that cannot be had with 1. A program that accepted
    // them and went on serving would give -1 here.
    EXPECT_EQ(with_bad_file.wait_exit(), 2);
    Program with_bad_uid({"--uid", "XYZ"});
    EXPECT_EQ(with_bad_uid.wait_exit(), 2);
    std::remove(bad.c_str());
}

}  // namespace
}  // namespace tovi::sim
