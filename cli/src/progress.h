// A one-line progress bar on standard error, drawn only when that is a terminal.
#pragma once

#include <string>

namespace tovi::cli {

class Progress {
  public:
    explicit Progress(std::string label);
    ~Progress();  // clears the line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(int done, int total, const std::string& detail);

  private:
    std::string label_;
    bool enabled_;
};

}  // namespace tovi::cli
