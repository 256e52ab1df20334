// Whole-file replacement: what a person finds on disk after a save that worked, and after one
// that did not (a full disk, a folder in the way, a second file that could not be written).
#include "file_replace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "run_tool.h"

namespace tovi::files {
namespace {

using cli::testing::read_all;
using cli::testing::TempDir;
using cli::testing::write_all;

mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask drops the file type bits from st_mode and leaves the permissions with the setuid,
    // setgid and sticky bits.
    return st.st_mode & 07777;
}

std::size_t entries_in(const std::string& folder) {
    std::size_t n = 0;
    // Names starting with a dot are counted too, so a hidden temporary left behind shows up as one
    // entry more.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

// The exit status of `work` run in a child whose files may grow to `limit` bytes, with SIGXFSZ
// ignored so that the write fails as on a full disk instead of killing the process.
int with_file_size_limit(rlim_t limit, int (*work)(const std::string&), const std::string& arg) {
    // The limit is set in a child because a process without privileges cannot raise its hard limit
    // again; set here, it would stay for the tests that follow.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit r{limit, limit};
        // 99 is a status none of the work functions returns, so a limit that could not be set is
        // not taken for a result. _exit leaves without running the exit handlers copied from the
        // test process.
        if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(99);
        ::_exit(work(arg));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit status; -1 cannot be mistaken for one.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileReplace, ReplacesTheFileWholeAndKeepsItsMode) {
    TempDir dir;
    const std::string path = dir.file("card.json");
    // The old text is the longer one, so writing over it without cutting it off would leave a tail
    // behind "new".
    write_all(path, "old content that is longer than the new one");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // replace_file returns the problem, if there was one, so false means the file was replaced.
    EXPECT_FALSE(replace_file(path, "new"));
    EXPECT_EQ(read_all(path), "new");
    EXPECT_EQ(mode_of(path), 0640u);
    EXPECT_EQ(entries_in(dir.path()), 1u) << "no temporary is left behind";
}

TEST(FileReplace, OwnerOnlyIsOwnerOnlyWhateverWasThere) {
    TempDir dir;
    const std::string path = dir.file("card.mfd");
    write_all(path, "x");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    EXPECT_FALSE(replace_file(path, "y", FileAccess::owner_only));
    EXPECT_EQ(mode_of(path), 0600u);
    // The same mode must hold for a file that did not exist before, where there is no earlier mode
    // to take over.
    EXPECT_FALSE(replace_file(dir.file("new.mfd"), "z", FileAccess::owner_only));
    EXPECT_EQ(mode_of(dir.file("new.mfd")), 0600u);
}

TEST(FileReplace, FollowsASymbolicLinkAndKeepsTheLink) {
    TempDir dir;
    write_all(dir.file("real.eml"), "old");
    // The target is relative and is resolved from the link's own folder, not from the working
    // directory of the test.
    ASSERT_EQ(::symlink("real.eml", dir.file("link.eml").c_str()), 0);
    EXPECT_FALSE(replace_file(dir.file("link.eml"), "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.eml")));
    EXPECT_EQ(read_all(dir.file("real.eml")), "new");
}

TEST(FileReplace, AFolderInTheWayIsNamedAndLeftAlone) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("out.json"));
    const auto problem = replace_file(dir.file("out.json"), "x");
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->reason, "is a folder");
    EXPECT_EQ(problem->path, dir.file("out.json"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("out.json")));
    // The check alone must report the same reason as the replacement itself.
    const auto checked = check_replaceable(dir.file("out.json"));
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->reason, "is a folder");
}

TEST(FileReplace, AMissingFolderGivesTheSystemsReason) {
    TempDir dir;
    const auto problem = replace_file(dir.file("no/such/card.mfd"), "x");
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->reason, "No such file or directory");
    EXPECT_TRUE(check_replaceable(dir.file("no/card.mfd")));
    // The file does not exist yet, but its folder does, which is enough for the check to pass.
    EXPECT_FALSE(check_replaceable(dir.file("card.mfd")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("card.mfd"))) << "a check creates nothing";
}

// Runs in the child, where the exit status is the only thing passed back: 0 if the file was
// replaced, 3 for the failure the size limit should cause, 4 for another one.
int replace_with_a_kilobyte(const std::string& path) {
    const auto problem = replace_file(path, std::string(1024, 'n'));
    if (!problem) return 0;
    return problem->reason == "File too large" ? 3 : 4;
}

TEST(FileReplace, AWriteThatCannotFinishLeavesTheOldFileWhole) {
    TempDir dir;
    const std::string path = dir.file("card.mfd");
    write_all(path, std::string(1024, 'o'));
    // The old file was written before the limit applied. In the child, the 1024 new bytes go past
    // 512, so the write fails partway.
    EXPECT_EQ(with_file_size_limit(512, replace_with_a_kilobyte, path), 3);
    EXPECT_EQ(read_all(path), std::string(1024, 'o'));
    EXPECT_EQ(entries_in(dir.path()), 1u) << "the broken temporary is removed";
}

// "small" fits under the test's limit of 1024 bytes and the 4096-byte key list does not, so the
// first file could be written when the second fails.
int replace_a_pair(const std::string& folder) {
    FileReplacement files;
    files.add(folder + "/dump.json", "small");
    files.add(folder + "/dump.keys", std::string(4096, 'k'));
    return files.commit() ? 3 : 0;
}

TEST(FileReplace, APairChangesTogetherOrNotAtAll) {
    TempDir dir;
    write_all(dir.file("dump.json"), "old dump");
    write_all(dir.file("dump.keys"), "old keys");
    // The key list does not fit: the dump, which would, stays as it was too.
    EXPECT_EQ(with_file_size_limit(1024, replace_a_pair, dir.path()), 3);
    EXPECT_EQ(read_all(dir.file("dump.json")), "old dump");
    EXPECT_EQ(read_all(dir.file("dump.keys")), "old keys");
    // Two entries: neither file's temporary remains after the failed commit.
    EXPECT_EQ(entries_in(dir.path()), 2u);
    // The same work, now in this process without a limit, succeeds, so it was the limit that
    // stopped the first attempt.
    EXPECT_EQ(replace_a_pair(dir.path()), 0);
    EXPECT_EQ(read_all(dir.file("dump.json")), "small");
    EXPECT_EQ(read_all(dir.file("dump.keys")), std::string(4096, 'k'));
}

}  // namespace
}  // namespace tovi::files
