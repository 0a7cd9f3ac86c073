/*
 * Checks path operations that work on the text alone, then those that ask the user database or the
 * file system. The component operations share one signature, so a single table can hold the
 * function to call beside its input and its result. The tilde and link tests read HOME, which must
 * be set before they run. The link test builds a small tree below it and removes that tree at its
 * end.
 */
#include "Library/text/PathUtilities.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace kestrune {
namespace {

using Operation = std::string (*)(std::string_view);

TEST(PathUtilities, ComponentOperations) {
    struct Case {
        Operation operation;
        const char* path;
        const char* expected;
    };
    // Trailing slashes go before a component or extension is looked for, so "scratch.bundle/"
    // loses both slash and extension. A dot that opens a name starts no extension: ".profile" has
    // none, while ".scratch.tiff" has "tiff". Standardizing lets ".." cancel the name before it
    // only in an absolute path: "/a/./b//c/../d/" becomes "/a/b/d", but "a/../b" keeps its "..".
    const Case cases[] = {
        {lastPathComponent, "/tmp/scratch.tiff", "scratch.tiff"},
        {lastPathComponent, "/tmp/", "tmp"},
        {lastPathComponent, "scratch///", "scratch"},
        {lastPathComponent, "/", "/"},
        {lastPathComponent, "", ""},
        {pathExtension, "/tmp/archive.tar.gz", "gz"},
        {pathExtension, ".scratch.tiff", "tiff"},
        {pathExtension, "/tmp/.profile", ""},
        {pathExtension, "/tmp.d/scratch", ""},
        {pathExtension, "/tmp/scratch..tiff", "tiff"},
        {pathExtension, "/tmp/", ""},
        {stringByDeletingPathExtension, "/tmp/archive.tar.gz", "/tmp/archive.tar"},
        {stringByDeletingPathExtension, "scratch.bundle/", "scratch"},
        {stringByDeletingPathExtension, "scratch..tiff", "scratch."},
        {stringByDeletingPathExtension, ".tiff", ".tiff"},
        {stringByDeletingPathExtension, "/", "/"},
        {stringByDeletingPathExtension, "/tmp/..", "/tmp/.."},  // a parent reference has no extension
        {stringByDeletingPathExtension, "../", ".."},
        {pathExtension, "/tmp/..", ""},
        {stringByDeletingLastPathComponent, "/tmp/scratch.tiff", "/tmp"},
        {stringByDeletingLastPathComponent, "/tmp/lock/", "/tmp"},
        {stringByDeletingLastPathComponent, "/tmp", "/"},
        {stringByDeletingLastPathComponent, "/", "/"},
        {stringByDeletingLastPathComponent, "scratch.tiff", ""},
        {stringByDeletingLastPathComponent, "a//b", "a"},
        {stringByStandardizingPath, "/a/./b//c/../d/", "/a/b/d"},
        {stringByStandardizingPath, "/../x", "/x"},
        {stringByStandardizingPath, "a/../b/./c", "a/../b/c"},
        {stringByStandardizingPath, "./", "."},
    };
    for (const Case& c : cases) EXPECT_EQ(c.operation(c.path), c.expected) << c.path;
}

TEST(PathUtilities, Appending) {
    EXPECT_EQ(stringByAppendingPathComponent("/tmp", "scratch.tiff"), "/tmp/scratch.tiff");
    EXPECT_EQ(stringByAppendingPathComponent("/tmp/", "scratch.tiff"), "/tmp/scratch.tiff");
    EXPECT_EQ(stringByAppendingPathComponent("/", "scratch.tiff"), "/scratch.tiff");
    EXPECT_EQ(stringByAppendingPathComponent("", "scratch.tiff"), "scratch.tiff");
    EXPECT_EQ(stringByAppendingPathComponent("/tmp", ""), "/tmp");
    EXPECT_EQ(stringByAppendingPathComponent("/tmp", "/a//b/"), "/tmp/a/b");
    EXPECT_EQ(stringByAppendingPathExtension("/tmp/scratch.old", "tiff"), "/tmp/scratch.old.tiff");
    // The trailing slash is dropped first, so the extension lands on the name "tmp". A path
    // without a name, or an extension with a slash in it, gives nothing.
    EXPECT_EQ(stringByAppendingPathExtension("/tmp/", "tiff"), "/tmp.tiff");
    EXPECT_EQ(stringByAppendingPathExtension("", "tiff"), std::nullopt);
    EXPECT_EQ(stringByAppendingPathExtension("/", "tiff"), std::nullopt);
    EXPECT_EQ(stringByAppendingPathExtension("a", "b/c"), std::nullopt);
}

TEST(PathUtilities, AbsoluteAndComponents) {
    // A leading tilde counts as absolute without being expanded.
    EXPECT_TRUE(isAbsolutePath("~/x"));
    EXPECT_TRUE(isAbsolutePath("/x"));
    EXPECT_FALSE(isAbsolutePath("x/y"));
    EXPECT_FALSE(isAbsolutePath(""));
    EXPECT_EQ(pathComponents("/a//b"), (std::vector<std::string>{"/", "a", "b"}));
    EXPECT_EQ(pathComponents("a/b"), (std::vector<std::string>{"a", "b"}));
}

TEST(PathUtilities, TildeForOwnHomeAndOtherUsers) {
    const std::string home = std::getenv("HOME");  // sealed by the test main
    EXPECT_EQ(homeDirectory(), home);
    EXPECT_EQ(stringByExpandingTildeInPath("~"), home);
    EXPECT_EQ(stringByExpandingTildeInPath("~/x/"), home + "/x");
    EXPECT_EQ(stringByExpandingTildeInPath("a/~"), "a/~");
    EXPECT_EQ(stringByExpandingTildeInPath("~no-such-user-kestrune/x"), "~no-such-user-kestrune/x");
    // The account's own entry supplies a user name that surely exists. The assertion stops the
    // test before a null entry is read.
    const passwd* me = getpwuid(getuid());
    ASSERT_NE(me, nullptr);
    // The "~name" form takes its folder from the user database, not from HOME. The expected side
    // is standardized too, since a home of "/" would otherwise give "//y".
    EXPECT_EQ(stringByExpandingTildeInPath(std::string("~") + me->pw_name + "/y"),
              stringByStandardizingPath(std::string(me->pw_dir) + "/y"));
    EXPECT_EQ(stringByAbbreviatingWithTildeInPath(home + "/docs"), "~/docs");
    EXPECT_EQ(stringByAbbreviatingWithTildeInPath(home), "~");
    // The home folder must end at a component border to be abbreviated; a sibling that merely
    // starts with the same letters stays whole.
    EXPECT_EQ(stringByAbbreviatingWithTildeInPath(home + "x/docs"), home + "x/docs");
    EXPECT_EQ(stringByStandardizingPath("~/a/../b"), home + "/b");
}

TEST(PathUtilities, ResolvesLinksThroughTheFileSystem) {
    namespace fs = std::filesystem;
    // HOME may itself pass through a link. Without canonical the resolved results would not start
    // with this root.
    const fs::path root = fs::canonical(std::getenv("HOME")) / "links";
    fs::create_directories(root / "real" / "inner");
    fs::create_directory_symlink(root / "real" / "inner", root / "link");
    // The parent of a link is the parent of its target.
    EXPECT_EQ(stringByResolvingSymlinksInPath((root / "link" / "..").string()), (root / "real").string());
    // Resolving goes as far as the file system does: the link is replaced by its target, and the
    // missing rest is kept with only its "." removed.
    EXPECT_EQ(stringByResolvingSymlinksInPath((root / "link" / "missing" / "./f").string()),
              (root / "real" / "inner" / "missing" / "f").string());
    EXPECT_EQ(stringByResolvingSymlinksInPath("rel/./x/"), "rel/x");
    fs::remove_all(root);
}

}  // namespace
}  // namespace kestrune
