// The page's files, compiled into the binary from cli/ui/page/ (embed_page.cmake): the
// workbench needs no network and serves nothing else.
#pragma once

#include <cstddef>
#include <string_view>

namespace tovi::cli::ui {

struct PageAsset {
    std::string_view path;  // "/index.html", "/app.js", ...
    std::string_view content_type;
    const unsigned char* data;
    std::size_t size;
};

// nullptr for a path that is not one of the page's files.
const PageAsset* find_page_asset(std::string_view path);

}  // namespace tovi::cli::ui
