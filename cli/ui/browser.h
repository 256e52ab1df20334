// Opens the workbench in the person's browser without putting its address on any command line,
// where every user of the machine could read it: the address goes into a page only the person
// can read (mode 0600, in $XDG_RUNTIME_DIR or a private temporary folder) that forwards to it,
// and the browser is started on that file. $BROWSER, when set, names the browser to start.
#pragma once

#include <memory>
#include <string>

namespace tovi::cli::ui {

// The forwarding page; removed (with its folder, when it made one) when this goes.
class LaunchFile {
  public:
    virtual ~LaunchFile() = default;
    virtual std::string path() const = 0;
};

// Null when there is no browser to start (no $BROWSER, and no display nor launcher: a server,
// a CI job) or it did not start; the address printed on standard output is then the way in.
std::unique_ptr<LaunchFile> open_in_browser(const std::string& address);

// The forwarding page's text. `address` is the server's own: digits, hex and punctuation.
std::string forwarding_page(const std::string& address);

}  // namespace tovi::cli::ui
