// Runs the real tovi binary as a child process and collects what it printed and its exit status.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tovi::cli::testing {

struct ToolRun {
    int status = -1;  // exit status; -1 when it did not exit by itself
    std::string out;
    std::string err;
};

// Runs tovi with `args`, no standard input, in `directory` when not empty. A run that takes
// longer than a generous bound is killed and reported with status -1.
ToolRun run_tovi(const std::vector<std::string>& args, const std::string& directory = "");
// Like run_tovi; `while_running` is called with the child's process id once it has started
// (to signal it, or to change the reader it talks to), before its output is collected.
ToolRun run_tovi(const std::vector<std::string>& args, const std::string& directory,
                 const std::function<void(int pid)>& while_running);

// Like run_tovi, with files that may grow to `file_size_limit` bytes and SIGXFSZ ignored, so
// that a write past it fails as on a full disk (ENOSPC and EFBIG take the same road).
ToolRun run_tovi_with_file_limit(const std::vector<std::string>& args, const std::string& directory,
                                 long file_size_limit);

// A fresh, empty directory under the system's temporary folder, removed by the destructor.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string read_all(const std::string& path);
void write_all(const std::string& path, const std::string& content);

}  // namespace tovi::cli::testing
