// The browser on Linux and other POSIX systems: $BROWSER, or xdg-open (open on macOS) where
// there is a display; the forwarding page in $XDG_RUNTIME_DIR, else a folder of mkdtemp.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "browser.h"

extern char** environ;

namespace tovi::cli::ui {
namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// $XDG_RUNTIME_DIR when it is this user's own private folder, as the desktop sets it up.
bool private_folder(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

class PosixLaunchFile final : public LaunchFile {
  public:
    PosixLaunchFile(std::string path, std::string made_folder)
        : path_(std::move(path)), made_folder_(std::move(made_folder)) {}
    ~PosixLaunchFile() override {
        ::unlink(path_.c_str());
        if (!made_folder_.empty()) ::rmdir(made_folder_.c_str());
    }
    std::string path() const override { return path_; }

  private:
    std::string path_;
    std::string made_folder_;
};

std::unique_ptr<PosixLaunchFile> write_launch_file(const std::string& address) {
    std::string folder = variable("XDG_RUNTIME_DIR");
    std::string made;
    if (!private_folder(folder)) {
        const std::string temp = variable("TMPDIR").empty() ? "/tmp" : variable("TMPDIR");
        std::string pattern = temp + "/tovi-ui-XXXXXX";
        if (!::mkdtemp(pattern.data())) return nullptr;  // made with mode 0700
        folder = made = pattern;
    }
    const std::string path =
        folder + "/tovi-ui-" + std::to_string(static_cast<long>(::getpid())) + "-open.html";
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0 && errno == EEXIST && ::unlink(path.c_str()) == 0) {
        fd = ::open(path.c_str(), flags, 0600);  // one left by a process of the same number
    }
    auto file = std::make_unique<PosixLaunchFile>(path, made);
    if (fd < 0) return nullptr;
    const std::string page = forwarding_page(address);
    const bool whole = ::fchmod(fd, 0600) == 0 &&
                       ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
    ::close(fd);
    if (!whole) return nullptr;
    return file;
}

// The program to start: the first entry of $BROWSER, or the desktop's launcher.
std::string launcher() {
    const std::string browser = variable("BROWSER");
    if (!browser.empty()) return browser.substr(0, browser.find(':'));
    if (variable("DISPLAY").empty() && variable("WAYLAND_DISPLAY").empty()) return "";
#ifdef __APPLE__
    return "open";
#else
    return "xdg-open";
#endif
}

}  // namespace

std::unique_ptr<LaunchFile> open_in_browser(const std::string& address) {
    const std::string program = launcher();
    if (program.empty()) return nullptr;
    auto file = write_launch_file(address);
    if (!file) return nullptr;
    // No shell: the program gets the file's path as its one argument.
    std::vector<std::string> words{program, file->path()};
    std::vector<char*> argv{words[0].data(), words[1].data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    }
    pid_t child = 0;
    const int started =
        ::posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return nullptr;
    // The launcher hands over to the browser and ends; its exit is collected here.
    std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
    return file;
}

}  // namespace tovi::cli::ui
