// A one-line progress bar (or spinner) on standard error, drawn only when that is a terminal;
// a listener (the workbench) sees every step too, and may throw to stop the work between steps.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace tovi::cli {

class Progress {
  public:
    using Listener = std::function<void(int done, int total, const std::string& detail)>;
    explicit Progress(std::string label, Listener listener = {});
    ~Progress();  // clears the line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(int done, int total, const std::string& detail);
    // A turning mark and `detail`, for waits whose end is not known.
    void spin(const std::string& detail);

  private:
    std::string label_;
    Listener listener_;
    bool enabled_;
    unsigned turns_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace tovi::cli
