// Files on disk are replaced whole or not at all: each new content goes to a temporary file in
// the target's folder, is synced, and is renamed over the target, then the folder is synced. A
// failure at any step before the rename leaves the old file as it was and names the system's
// reason (disk full, permission, a folder). Used by the CLI's outputs, the --card file, the
// workbench's saves and the virtual reader's card file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovi::files {

// Who may read the new file. `usual` keeps the mode of the file it replaces (a new file gets
// what the umask allows, as any tool's output does); `owner_only` is 0600 whatever was there,
// for files that hold keys. Windows keeps the folder's inherited rights in both cases.
enum class FileAccess { usual, owner_only };

struct FileProblem {
    std::string path;
    std::string reason;  // the system's words: "No space left on device", "is a folder", ...
    std::string text() const { return path + ": " + reason; }
};

// One file, whole or not at all.
std::optional<FileProblem> replace_file(const std::string& path, const std::string& content,
                                        FileAccess access = FileAccess::usual);

// Several files that belong together (a dump and its key list): every temporary is written and
// synced before the first rename, so a full disk or a refused folder changes none of them.
class FileReplacement {
  public:
    void add(std::string path, std::string content, FileAccess access = FileAccess::usual);
    std::optional<FileProblem> commit();

  private:
    struct Pending {
        std::string path;
        std::string content;
        FileAccess access;
    };
    std::vector<Pending> pending_;
};

// Whether `path` could be replaced later, checked before long work: the folder exists and takes
// new files, the target is no folder, and an existing target is writable. Changes nothing.
std::optional<FileProblem> check_replaceable(const std::string& path);

}  // namespace tovi::files
