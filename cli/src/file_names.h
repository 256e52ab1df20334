// The files one run names, checked before the first exchange: two options that name the same
// file (the same inode, or the same path yet to be made) would make one destroy the other.
#pragma once

#include <string>
#include <vector>

namespace tovi::cli {

struct NamedFile {
    std::string option;  // "-o", "--keys-out", "--card", "--keys"
    std::string path;
};

bool same_file(const std::string& a, const std::string& b);

// Throws UsageError naming both options when two of `files` are one file.
void refuse_clashes(const std::vector<NamedFile>& files);

// "card.mfd" -> "card.keys": beside a dump, the list of the keys its dump found.
std::string key_list_beside(const std::string& dump_path);

// `path`, or, when it exists, the first of NAME-1.EXT, NAME-2.EXT, ... that does not: the
// field's habit for a file the user did not name.
std::string unused_name(const std::string& path);

}  // namespace tovi::cli
