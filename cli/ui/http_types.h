// What the HTTP layer hands the workbench's API, and what it gets back: no Beast types, so the
// API can be read (and changed) without the server's plumbing.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace tovi::cli::ui {

struct ApiRequest {
    std::string method;
    std::string path;  // "/api/..."
    std::map<std::string, std::string> query;
    std::string body;
};

struct ApiResponse {
    unsigned status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::string download_name;  // set: sent as an attachment of that name
};

// Called exactly once, from any thread.
using Reply = std::function<void(ApiResponse)>;
using ApiHandler = std::function<void(const ApiRequest&, Reply)>;

}  // namespace tovi::cli::ui
