/*
 * Turns a failed port open into a short phrase, going from what the name is, through what the path
 * is on disk, to the error number. The first test that matches decides, so their order matters. An
 * empty answer means that no cause was found beyond refused line settings.
 */
#include "port_problem.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "tovi.h"

namespace tovi::cli {
namespace {

namespace fs = std::filesystem;

// Zero means that the system gave no error, so it matches nothing.
bool is(int error, std::errc which) {
    return error != 0 && std::error_condition(error, std::generic_category()) == which;
}

// The library's network port names; they are no files or devices to look at.
bool network_name(const std::string& path) {
    std::string head;
    for (const char c : path.substr(0, path.find("://") + 3))
        head += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return head == "tcp://" || head == "rfc2217://";
}

}  // namespace

std::string port_problem(const std::string& path, int opened, int error) {
    if (network_name(path)) {
        if (opened == TOVI_OPEN_CONFIG_FAILED) return "the server refused the line settings";
        return "no server took the connection (a name of the form tcp://HOST:PORT or "
               "rfc2217://HOST:PORT, a server listening there), or the server refused the "
               "session (its device busy or absent)";
    }
    // Passing an error_code keeps fs::status from throwing; a path that is missing then simply
    // does not exist.
    std::error_code ignored;
    const fs::file_status status = fs::status(path, ignored);
    const bool exists = fs::exists(status);
#if !defined(_WIN32)
    // Windows ports ("COM3") are no files: only POSIX paths tell what they are.
    if (!exists || is(error, std::errc::no_such_file_or_directory) ||
        is(error, std::errc::no_such_device) || is(error, std::errc::no_such_device_or_address)) {
        return "no such device";
    }
    if (fs::is_directory(status) || !fs::is_character_file(status) ||
        is(error, std::errc::inappropriate_io_control_operation)) {
        return "not a serial device";
    }
#else
    (void)exists;
#endif
    if (is(error, std::errc::permission_denied) || is(error, std::errc::operation_not_permitted)) {
        return "permission denied (on Linux the user needs the device's group, often dialout)";
    }
    if (is(error, std::errc::resource_unavailable_try_again) ||
        is(error, std::errc::operation_would_block) ||
        is(error, std::errc::device_or_resource_busy)) {
        return "in use by another program";
    }
    // Comes after the permission and busy tests, so that a known cause wins over the empty answer.
    if (opened == TOVI_OPEN_CONFIG_FAILED) return "";
    if (error != 0) return std::generic_category().message(error);
#if defined(_WIN32)
    return "no such port, or in use by another program";
#else
    return "the system gave no reason";
#endif
}

}  // namespace tovi::cli
