// The host's one file writer: a failure at any step keeps the old file and leaves nothing behind;
// modes and links are kept; the leftover cleaning takes only the writer's own temporary files.
#include "Library/files/SafeFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace kestrune::files {
namespace {

namespace fs = std::filesystem;

// Each test works in a folder named after itself, so tests do not meet each other's files.
class SafeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("safe-file-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was cut short may have left this folder behind, and the tests compare its
        // complete listing.
        fs::remove_all(folder);
        fs::create_directories(folder);
        target = folder / "main.scpt";
    }
    void TearDown() override {
        // The planned failure is set through a free function and is not held by the fixture, so it
        // is cleared here, even after an assertion has ended the test early.
        failWriteStepForTesting(std::nullopt);
        fs::remove_all(folder);
    }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void write(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

    // Lists hidden names too, which is how a forgotten temporary file would show up. Sorting is
    // needed because directory iteration has no fixed order.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    static mode_t modeOf(const fs::path& path) {
        struct stat status {};
        ::stat(path.c_str(), &status);
        // The mask drops the file type bits and keeps the permissions together with the set-user,
        // set-group and sticky bits.
        return status.st_mode & 07777;
    }

    fs::path folder;
    fs::path target;
};

TEST_F(SafeFileTest, AFailureAtAnyStepBeforeTheRenameKeepsTheOldFileAndLeavesNoTemporary) {
    struct Row {
        WriteStep step;
        int errorNumber;
        const char* reason;
    };
    // The reasons are the system's texts for the error numbers. The message has to contain them
    // but may say more around them.
    const Row rows[] = {
        {WriteStep::createTemporary, EACCES, "Permission denied"},
        {WriteStep::write, ENOSPC, "No space left on device"},  // after a short write
        {WriteStep::flushFile, EIO, "Input/output error"},
        {WriteStep::setMode, EPERM, "Operation not permitted"},
        {WriteStep::close, EIO, "Input/output error"},
        {WriteStep::rename, EXDEV, "Invalid cross-device link"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        // Each row starts again from the old content, so one row's result cannot hide the next
        // one's.
        write(target, "old content");
        failWriteStepForTesting(row.step, row.errorNumber);
        std::string error;
        // The new content is longer than the old and shares no text with it, so even a part of it
        // in the target would fail the comparison below.
        EXPECT_FALSE(writeFileSafely(target, std::string(100'000, 'n'), error));
        EXPECT_NE(error.find(row.reason), std::string::npos) << error;
        EXPECT_EQ(read(target), "old content");
        EXPECT_EQ(names(), std::vector<std::string>{"main.scpt"});
    }
}

// This step comes after the rename, so the result false does not mean that the old file is still
// there. A caller that sees it finds the new content under the target's name.
TEST_F(SafeFileTest, AFailedFolderFlushIsReportedWithTheNewContentInPlace) {
    write(target, "old");
    failWriteStepForTesting(WriteStep::flushFolder, EIO);
    std::string error;
    EXPECT_FALSE(writeFileSafely(target, "new", error));
    EXPECT_NE(error.find("could not be flushed"), std::string::npos) << error;
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(names(), std::vector<std::string>{"main.scpt"});
}

TEST_F(SafeFileTest, AnExistingFileKeepsItsModeAndANewOneTakesTheGivenMode) {
    write(target, "old");
    ::chmod(target.c_str(), 0640);
    std::string error;
    ASSERT_TRUE(writeFileSafely(target, "new", error)) << error;
    EXPECT_EQ(modeOf(target), 0640u);
    ASSERT_TRUE(writeFileSafely(folder / "fresh.plist", "x", error, {.newFileMode = 0600})) << error;
    EXPECT_EQ(modeOf(folder / "fresh.plist"), 0600u);
    // Both "made" and "inside" are absent here, so createFolder has to make more than one level.
    ASSERT_TRUE(writeFileSafely(folder / "made/inside/entry.desktop", "x", error, {.createFolder = true})) << error;
    EXPECT_EQ(read(folder / "made/inside/entry.desktop"), "x");
}

TEST_F(SafeFileTest, ALinkIsFollowedAndKept) {
    fs::create_directories(folder / "real");
    write(folder / "real/script.js", "old");
    // This target is relative and counts from the link's own folder; the next link is absolute.
    // The writer has to follow both kinds.
    fs::create_symlink("real/script.js", folder / "step");
    fs::create_symlink(folder / "step", target);  // a chain of two links
    std::string error;
    ASSERT_TRUE(writeFileSafely(target, "new", error)) << error;
    // Renaming a temporary file onto the link itself would replace the link with a plain file.
    // Both links must still be links, with the new content in the file at the end of the chain.
    EXPECT_TRUE(fs::is_symlink(target));
    EXPECT_TRUE(fs::is_symlink(folder / "step"));
    EXPECT_EQ(read(folder / "real/script.js"), "new");
    // A dangling link makes the file it names.
    fs::create_symlink("real/later.js", folder / "dangling");
    ASSERT_TRUE(writeFileSafely(folder / "dangling", "made", error)) << error;
    EXPECT_TRUE(fs::is_symlink(folder / "dangling"));
    EXPECT_EQ(read(folder / "real/later.js"), "made");
}

TEST_F(SafeFileTest, LeftoverCleaningRemovesOnlyTheWritersOwnTemporaries) {
    write(target, "script");
    // A temporary's name is a dot, the target's name, ".kestrune-" and six letters or digits. Each
    // name here breaks that rule in one place or more: "abc" has three characters, "abc$ef" has
    // six but one is a sign, and others lack the leading dot or belong to another target.
    const std::vector<std::string> foreign = {
        "main.scpt.backup", "main.scpt.XXXXXX", ".main.scpt.kestrune-abc",   // too short
        ".main.scpt.kestrune-abc$ef", ".other.kestrune-abcdef", "main.scpt.kestrune-abcdef",
    };
    for (const auto& name : foreign) write(folder / name, "keep");
    write(folder / ".main.scpt.kestrune-Ab3xY9", "half a script");
    write(folder / ".main.scpt.kestrune-000000", "");
    auto removed = removeLeftoverTemporaries(target);
    // The order of the returned paths is not part of what is checked, so both sides are compared
    // sorted.
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<fs::path>{folder / ".main.scpt.kestrune-000000", folder / ".main.scpt.kestrune-Ab3xY9"}));
    std::vector<std::string> expected = foreign;
    expected.push_back("main.scpt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected);
    // Beside the file a link points to, where the writer writes.
    fs::create_directories(folder / "real");
    // The leftover sits beside s.js and carries that name, not link.scpt, so the cleaning must
    // resolve the link before it builds the name to look for.
    write(folder / "real/s.js", "x");
    write(folder / "real/.s.js.kestrune-qwerty", "half");
    fs::create_symlink(folder / "real/s.js", folder / "link.scpt");
    EXPECT_EQ(removeLeftoverTemporaries(folder / "link.scpt"), std::vector<fs::path>{folder / "real/.s.js.kestrune-qwerty"});
}

}  // namespace
}  // namespace kestrune::files
