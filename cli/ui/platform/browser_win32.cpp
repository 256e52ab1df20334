// The browser on Windows: the default one, through the shell, on a forwarding page in a folder
// of the user's own temporary folder (which only the user may read).
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <filesystem>
#include <fstream>
#include <system_error>

#include "browser.h"
#include "session_book.h"

namespace tovi::cli::ui {
namespace {

class WindowsLaunchFile final : public LaunchFile {
  public:
    explicit WindowsLaunchFile(std::filesystem::path folder) : folder_(std::move(folder)) {}
    ~WindowsLaunchFile() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string path() const override { return (folder_ / "open.html").string(); }

  private:
    std::filesystem::path folder_;
};

}  // namespace

std::unique_ptr<LaunchFile> open_in_browser(const std::string& address) {
    std::error_code error;
    const auto folder =
        std::filesystem::temp_directory_path(error) / ("tovi-ui-" + random_token().substr(0, 16));
    if (error || !std::filesystem::create_directory(folder, error)) return nullptr;
    auto file = std::make_unique<WindowsLaunchFile>(folder);
    {
        std::ofstream out(file->path(), std::ios::binary);
        out << forwarding_page(address);
        if (!out) return nullptr;
    }
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteA(nullptr, "open", file->path().c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) return nullptr;
    return file;
}

}  // namespace tovi::cli::ui
