// The Windows side of file_replace.h: CreateFileW(CREATE_NEW) beside the target, WriteFile,
// FlushFileBuffers, then MoveFileExW with replace and write-through, which returns only once
// the move is on disk. Names are in the ANSI code page, as the C runtime takes them.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "file_replace.h"

namespace tovi::files {
namespace {

// The system allocates the text itself, which is why it is released with LocalFree. An error
// without a text gives its number instead, such as "system error 1234".
std::string reason_of(DWORD error) {
    char* text = nullptr;
    // Inserts are ignored because some system messages hold placeholders like %1, and no arguments
    // are passed to fill them.
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = n > 0 ? std::string(text, n) : "system error " + std::to_string(error);
    if (text) LocalFree(text);
    // System texts end in a full stop and a line break, which would split the sentences they are
    // put into: "Access is denied.\r\n" becomes "Access is denied".
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == '.' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return reason;
}

// With -1 as the length the count includes the terminating null: "abc" gives n = 4 and a string of
// 3 characters, and the second call puts its null on the string's own terminator. Empty text (n =
// 1) and a failed conversion (n = 0) both give an empty string.
std::wstring wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out.data(), n);
    return out;
}

// The separator stays on the result, so a name can be appended directly. A bare file name gives
// "", which leaves the temporary in the current folder.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string name_of(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "C:\cards\a.json" becomes "C:\cards\.a.json.tovi-1234-0" in process 1234. Staying in the
// target's folder keeps the later move on one volume, where it is a rename. The process id
// separates running processes and the counter separates calls within one.
std::string temporary_name(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return folder_of(path) + "." + name_of(path) + ".tovi-" +
           std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
}

// An existing target that is a folder or read-only, by the system's words where it has them.
std::optional<FileProblem> refuse_target(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    // No attributes usually means that the target does not exist yet, which is fine. Other causes,
    // such as a missing folder, come out when the temporary is created.
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileProblem{path, "is a folder"};
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        return FileProblem{path, reason_of(ERROR_ACCESS_DENIED)};
    }
    return std::nullopt;
}

// Writes one temporary and leaves the target alone. On success `temporary` names a closed, flushed
// file that the caller must move or delete; on failure it is empty and the file is gone.
std::optional<FileProblem> stage(const std::string& path, const std::string& content,
                                 std::string& temporary) {
    if (auto refused = refuse_target(path)) return refused;
    temporary = temporary_name(path);
    // CREATE_NEW fails rather than overwrite a file that has this name, and share mode 0 keeps
    // other programs out while the content is incomplete.
    const HANDLE file = CreateFileW(wide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        temporary.clear();
        return FileProblem{path, reason_of(error)};
    }
    bool fine = true;
    std::size_t done = 0;
    while (fine && done < content.size()) {
        DWORD wrote = 0;
        // WriteFile counts in a DWORD, so the content goes out in pieces of at most 1 MiB: 2.5 MiB
        // takes writes of 1, 1 and 0.5. Empty content skips the loop and still makes an empty
        // file.
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 20));
        // A write that succeeds with 0 bytes counts as a failure, or the loop would never end.
        fine = WriteFile(file, content.data() + done, chunk, &wrote, nullptr) && wrote > 0;
        done += wrote;
    }
    fine = fine && FlushFileBuffers(file);
    // Read before CloseHandle and DeleteFileW, which may overwrite the thread's last error.
    const DWORD error = fine ? 0 : GetLastError();
    // Must come before the move or the delete, since the handle shares no access and would block
    // both.
    CloseHandle(file);
    if (fine) {
        // Hidden only while it is a temporary.
        SetFileAttributesW(wide(temporary).c_str(), FILE_ATTRIBUTE_NORMAL);
        return std::nullopt;
    }
    DeleteFileW(wide(temporary).c_str());
    temporary.clear();
    return FileProblem{path, reason_of(error)};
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

// Works in two passes: stage every file, then move the temporaries over their targets. Entry i of
// `temporaries` belongs to entry i of `pending_`, because both are walked in order and staging
// stops at the first problem.
std::optional<FileProblem> FileReplacement::commit() {
    std::vector<std::string> temporaries;
    std::optional<FileProblem> problem;
    for (const Pending& file : pending_) {
        std::string temporary;
        problem = stage(file.path, file.content, temporary);
        if (problem) break;
        temporaries.push_back(temporary);
    }
    // If the second of three files fails to stage, this loop only deletes the first temporary and
    // no target changes. If instead the second move fails, the first target is already replaced,
    // while temporaries two and three are deleted and their targets stay as they were.
    for (std::size_t i = 0; i < temporaries.size(); ++i) {
        if (!problem && !MoveFileExW(wide(temporaries[i]).c_str(), wide(pending_[i].path).c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            problem = FileProblem{pending_[i].path, reason_of(GetLastError())};
        }
        if (problem) DeleteFileW(wide(temporaries[i]).c_str());
    }
    // Cleared after failure as well, so a retry must add the files again.
    pending_.clear();
    return problem;
}

// Creating a real file is the test of whether the folder takes new ones. The probe is opened to be
// deleted on close, so CloseHandle also removes it.
std::optional<FileProblem> check_replaceable(const std::string& path) {
    if (auto refused = refuse_target(path)) return refused;
    const std::string probe = temporary_name(path);
    const HANDLE file = CreateFileW(wide(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FileProblem{path, reason_of(GetLastError())};
    CloseHandle(file);
    return std::nullopt;
}

}  // namespace tovi::files
