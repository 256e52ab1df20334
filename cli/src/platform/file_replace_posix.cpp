// The POSIX side of file_replace.h: open(O_EXCL) beside the target, write, fsync, rename, then
// fsync of the folder so that the rename itself survives a power cut.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "file_replace.h"

namespace tovi::files {
namespace {

std::string reason_of(int error) {
    return std::strerror(error);
}

// A symbolic link is followed, so that the file it names is replaced and the link stays.
std::string target_of(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_symlink(path, error)) {
        const auto resolved = std::filesystem::weakly_canonical(path, error);
        if (!error) return resolved.string();
    }
    return path;
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".card.json.tovi-1234-7": hidden, beside the target, unique within this process and host.
std::string temporary_name(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    const std::string folder = folder_of(path);
    return (folder == "/" ? "" : folder) + "/." + name_of(path) + ".tovi-" +
           std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

std::optional<FileProblem> refuse_folder(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return FileProblem{path, "is a folder"};
    }
    return std::nullopt;
}

bool write_all(int fd, const std::string& content) {
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// The temporary, written whole and synced; its name in `temporary`. Nothing is left behind
// when it fails.
std::optional<FileProblem> stage(const std::string& target, const std::string& content,
                                 FileAccess access, std::string& temporary) {
    if (auto folder = refuse_folder(target)) return folder;
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    if (existed && ::access(target.c_str(), W_OK) != 0)
        return FileProblem{target, reason_of(errno)};
    temporary = temporary_name(target);
    const mode_t mode = access == FileAccess::owner_only ? 0600 : 0666;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        const int error = errno;
        temporary.clear();
        return FileProblem{target, reason_of(error)};
    }
    bool fine = true;
    if (access == FileAccess::usual && existed) fine = ::fchmod(fd, old.st_mode & 07777) == 0;
    fine = fine && write_all(fd, content) && ::fsync(fd) == 0;
    int error = fine ? 0 : errno;
    if (::close(fd) != 0 && fine) {
        fine = false;
        error = errno;
    }
    if (fine) return std::nullopt;
    ::unlink(temporary.c_str());
    temporary.clear();
    return FileProblem{target, reason_of(error)};
}

void sync_folder(const std::string& path) {
    const int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // The rename has happened already; a folder that cannot be synced only keeps it in cache.
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

std::optional<FileProblem> replace_file(const std::string& path, const std::string& content,
                                        FileAccess access) {
    FileReplacement replacement;
    replacement.add(path, content, access);
    return replacement.commit();
}

void FileReplacement::add(std::string path, std::string content, FileAccess access) {
    pending_.push_back({std::move(path), std::move(content), access});
}

std::optional<FileProblem> FileReplacement::commit() {
    std::vector<std::string> targets, temporaries;
    std::optional<FileProblem> problem;
    for (const Pending& file : pending_) {
        std::string temporary;
        targets.push_back(target_of(file.path));
        problem = stage(targets.back(), file.content, file.access, temporary);
        if (problem) {
            problem->path = file.path;
            break;
        }
        temporaries.push_back(temporary);
    }
    for (std::size_t i = 0; i < temporaries.size(); ++i) {
        if (!problem && ::rename(temporaries[i].c_str(), targets[i].c_str()) != 0) {
            problem = FileProblem{pending_[i].path, reason_of(errno)};
        }
        if (problem) {
            ::unlink(temporaries[i].c_str());
        } else {
            sync_folder(targets[i]);
        }
    }
    pending_.clear();
    return problem;
}

std::optional<FileProblem> check_replaceable(const std::string& path) {
    const std::string target = target_of(path);
    if (auto folder = refuse_folder(target)) return FileProblem{path, folder->reason};
    if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0) {
        return FileProblem{path, reason_of(errno)};
    }
    // The folder must take a new file: the rename needs it even where the target is writable.
    const std::string probe = temporary_name(target);
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return FileProblem{path, reason_of(errno)};
    ::close(fd);
    ::unlink(probe.c_str());
    return std::nullopt;
}

}  // namespace tovi::files
