/*
 * Starts the tool with fork and execv, gathers its two output streams through pipes and turns its
 * end into a ToolRun. The public run functions differ in the callback and the file size limit they
 * hand to run_child, which does the work. It prepares the child, calls the callback, polls both
 * pipes until they close or time runs out, and reaps the child last. TempDir and the two file
 * helpers give tests a place for files around such a run.
 */
#include "run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tovi::cli::testing {
namespace {

// Long enough for a dump at 9600 baud on a loaded machine.
constexpr auto kRunLimit = std::chrono::seconds(120);

// Does a single read, so call it once poll has reported the descriptor, or it may block. End of
// file and a read error both clear `open`, which takes the pipe out of the caller's poll set.
void drain(int fd, std::string& into, bool& open) {
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
    } else {
        open = false;
    }
}

ToolRun run_child(const std::vector<std::string>& args, const std::string& directory,
                  const std::function<void(int pid)>& while_running, long file_size_limit);

}  // namespace

ToolRun run_tovi(const std::vector<std::string>& args, const std::string& directory) {
    return run_tovi(args, directory, nullptr);
}

ToolRun run_tovi(const std::vector<std::string>& args, const std::string& directory,
                 const std::function<void(int pid)>& while_running) {
    return run_child(args, directory, while_running, -1);
}

ToolRun run_tovi_with_file_limit(const std::vector<std::string>& args, const std::string& directory,
                                 long file_size_limit) {
    return run_child(args, directory, nullptr, file_size_limit);
}

namespace {

ToolRun run_child(const std::vector<std::string>& args, const std::string& directory,
                  const std::function<void(int pid)>& while_running, long file_size_limit) {
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    // The strings must all be in place before a pointer into them is taken, since growing the
    // vector could move them.
    std::vector<std::string> argv_text{TOVI_CLI_PATH};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        // A failed setup step shows up as an exit status: 126 for the directory, 125 for the
        // limit, 127 when execv returns.
        if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(126);
        // Zero is a real limit and a negative value means none. Both the ignored signal and the
        // limit survive execv.
        if (file_size_limit >= 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(file_size_limit),
                               static_cast<rlim_t>(file_size_limit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
        }
        // The built-in reader answers unpaced: a busy machine must not make it miss the
        // library's reply window (the tests about timing are in tests/reliability).
        ::setenv("TOVI_SIM_UNPACED", "1", 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // Runs before the deadline is set, so time spent here does not count against kRunLimit.
    if (while_running) while_running(child);
    ToolRun run;
    bool out_open = true, err_open = true;
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    bool killed = false;
    while (out_open || err_open) {
        // poll skips a negative descriptor, so one stream can end while the other is still read.
        pollfd fds[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0},
                         {err_open ? err_pipe[0] : -1, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(child, SIGKILL);
            killed = true;
            break;
        }
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0) break;
        // Tests for any event, because a closed write end may report POLLHUP without POLLIN.
        if (fds[0].revents != 0) drain(out_pipe[0], run.out, out_open);
        if (fds[1].revents != 0) drain(err_pipe[0], run.err, err_open);
    }
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

TempDir::TempDir() {
    // mkdtemp replaces the X characters in place, so `pattern` holds the final path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "tovi-cli-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_all(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace tovi::cli::testing
