#include "file_names.h"

#include <filesystem>

#include "failure.h"

namespace tovi::cli {

bool same_file(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::exists(a, error) && fs::exists(b, error)) return fs::equivalent(a, b, error);
    const fs::path full_a = fs::weakly_canonical(fs::absolute(a, error), error);
    const fs::path full_b = fs::weakly_canonical(fs::absolute(b, error), error);
    return full_a == full_b;
}

void refuse_clashes(const std::vector<NamedFile>& files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (std::size_t j = i + 1; j < files.size(); ++j) {
            if (files[i].path.empty() || files[j].path.empty()) continue;
            if (!same_file(files[i].path, files[j].path)) continue;
            const std::string both = files[i].option + " " + files[i].path + " and " +
                                     files[j].option + " " + files[j].path;
            throw UsageError(both + " are the same file: one would replace the other; give " +
                             "each its own name");
        }
    }
}

std::string key_list_beside(const std::string& dump_path) {
    const std::size_t dot = dump_path.find_last_of('.');
    const std::size_t slash = dump_path.find_last_of("/\\");
    const bool has_extension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has_extension ? dump_path.substr(0, dot) : dump_path) + ".keys";
}

std::string unused_name(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error) && !std::filesystem::is_symlink(path, error)) {
        return path;
    }
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of("/\\");
    const bool has_extension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = has_extension ? path.substr(0, dot) : path;
    const std::string extension = has_extension ? path.substr(dot) : "";
    for (int n = 1;; ++n) {
        const std::string candidate = stem + "-" + std::to_string(n) + extension;
        if (!std::filesystem::exists(candidate, error)) return candidate;
    }
}

}  // namespace tovi::cli
