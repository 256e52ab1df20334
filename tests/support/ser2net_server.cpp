#include "ser2net_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "free_tcp_port.h"

extern char** environ;

namespace tovi::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string make_folder() {
    std::string pattern = (fs::temp_directory_path() / "tovi-ser2net-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("ser2net: no temp folder");
    return pattern;
}

// ser2net stands in for a device server, which forwards a reply as it comes: where the system
// allows it (root), each of its threads gets the largest share of the processor, as the
// virtual reader's has, so that a busy machine does not hold replies back in it. Threads it
// starts later inherit the niceness of the thread that starts them.
void raise_priority(pid_t pid) {
    std::error_code error;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const auto tid =
            static_cast<id_t>(std::strtol(task.path().filename().c_str(), nullptr, 10));
        if (tid != 0) [[maybe_unused]]
            const int ignored = ::setpriority(PRIO_PROCESS, tid, -20);
    }
}

}  // namespace

Ser2net::Ser2net(std::string program, std::string device, Ser2netMode mode, Ser2netTuning tuning,
                 int baud)
    : Ser2net(std::move(program), std::vector<std::string>{std::move(device)}, mode, tuning, baud) {
}

Ser2net::Ser2net(std::string program, std::vector<std::string> devices, Ser2netMode mode,
                 Ser2netTuning tuning, int baud)
    : program_(std::move(program)),
      devices_(std::move(devices)),
      mode_(mode),
      tuning_(tuning),
      baud_(baud),
      folder_(make_folder()) {
    // A port found free can be taken by someone else before ser2net binds it: ask again.
    for (int attempt = 0; attempt < 5 && !running(); ++attempt) {
        ports_.clear();
        for (std::size_t i = 0; i < devices_.size(); ++i) ports_.push_back(free_tcp_port());
        try {
            start();
        } catch (const std::runtime_error&) {
            if (attempt == 4) {
                std::error_code ignored;
                fs::remove_all(folder_, ignored);
                throw;
            }
        }
    }
}

Ser2net::~Ser2net() {
    stop();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

std::string Ser2net::name(std::size_t device) const {
    return std::string(mode_ == Ser2netMode::raw ? "tcp" : "rfc2217") +
           "://127.0.0.1:" + std::to_string(port(device));
}

void Ser2net::write_config() const {
    const bool prompt = tuning_ == Ser2netTuning::prompt;
    std::ofstream out(folder_ + "/ser2net.yaml");
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        out << "connection: &reader" << i << "\n"
            << "  accepter: " << (mode_ == Ser2netMode::rfc2217 ? "telnet(rfc2217)," : "")
            << (prompt ? "tcp(nodelay)," : "tcp,") << "127.0.0.1," << ports_[i] << "\n"
            << "  connector: serialdev," << devices_[i] << "," << baud_ << "n81,local\n"
            << "  options:\n"
            << "    kickolduser: false\n";
        if (prompt) out << "    chardelay: false\n";
    }
}

// ser2net listens before it says anything; the kernel's table of sockets tells when, with no
// connection made (a probe would open the device and take the one session).
bool Ser2net::listening() const {
    std::vector<std::string> wanted;
    for (const int port : ports_) {
        char text[16];
        std::snprintf(text, sizeof text, ":%04X ", port);
        wanted.emplace_back(text);
    }
    std::size_t found = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (state != "0A") continue;
            for (const auto& port : wanted) {
                if ((local + " ").find(port) != std::string::npos) ++found;
            }
        }
    }
    return found >= wanted.size();
}

void Ser2net::start() {
    if (running()) return;
    write_config();
    const std::string config = folder_ + "/ser2net.yaml";
    const std::string pidfile = folder_ + "/ser2net.pid";
    std::vector<std::string> args{program_, "-n", "-c", config, "-P", pidfile};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its notes (mdns unavailable and the like) go to a file of its own, not the test's output.
    const std::string log = folder_ + "/ser2net.log";
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("ser2net: cannot run " + program_);
    pid_ = pid;
    raise_priority(pid_);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!listening()) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("ser2net ended at start; see " + log);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            stop();
            throw std::runtime_error("ser2net did not listen on its port");
        }
        std::this_thread::sleep_for(5ms);
    }
    raise_priority(pid_);
}

void Ser2net::stop() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace tovi::test
