// Directory tests, creation and removal through the library, on a
// temporary tree and the platform's paths.
#include <filesystem>
#include <string>

#include "support/library_fixture.h"
#include "support/temp_tree.h"

namespace pelion::testing {
namespace {

using namespace std::string_literals;

// Each test gets its own fixture object and with it a fresh tree, so tests may create and remove
// entries without disturbing one another.
class DirectoriesTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        tree.makeFile("file.txt", "x");
        // This file and the directory a2 share their first letter, so a wildcard can match both
        // and the order of matches decides the answer.
        tree.makeFile("a1.txt", "x");
        tree.makeDirectory("a2");
        tree.makeDirectory("sub/inner");
        tree.makeDirectory(".config");
    }

    bool IsDir(const std::string &path) { return Logical("PLISDIR", {Arg::text(path)}); }
    // Returns 0 on success and a negated DOS error code on failure, as RmDir does.
    std::int32_t MkDir(const std::string &path) { return Int("PLMKDIR", {Arg::text(path)}); }
    std::int32_t RmDir(const std::string &path) { return Int("PLRMDIR", {Arg::text(path)}); }

    TempTree tree;
};

TEST_F(DirectoriesTest, IsDirAnswersForExistingDirectoriesOnly) {
    // The cases append to the root as text and do not use tree.path, so the separators reach the
    // library exactly as written, mixed and trailing ones included.
    std::string base = tree.root().string();
    struct Case {
        std::string path;
        bool directory;
    } cases[] = {
        {base + "/sub", true},
        {base + "\\sub", true},
        {base + "/sub\\inner", true},
        {base + "/sub\\", true},   // one trailing separator is dropped
        {base + "/sub/", true},
        {base + "/.config", true},  // hidden by its dot, a directory all the same
        {base + "/file.txt", false},
        {base + "/file.txt\\", false},
        {base + "/missing", false},
        {base + "/missing/sub", false},
        {base + "/s*", true},       // wildcards: the first match answers
        {base + "/A*", false},      // a1.txt comes before a2
        {base + "/*.nothing", false},
        {"/", true},
        {"\\", true},
        {"", false},
    };
    // The path is added to the message because the cases share this one line. The upper-case
    // pattern A* also shows that matching ignores case, as it has to find a1.txt to answer false.
    for (const Case &c : cases) EXPECT_EQ(IsDir(c.path), c.directory) << c.path;
}

TEST_F(DirectoriesTest, IsDirTakesRelativePaths) {
    // The current directory belongs to the whole process, so the library resolves the relative
    // paths below against the tree's root.
    std::filesystem::current_path(tree.root());
    EXPECT_TRUE(IsDir("sub"));
    EXPECT_TRUE(IsDir("sub\\inner\\"));
    EXPECT_TRUE(IsDir("."));
    EXPECT_TRUE(IsDir(".\\"));
    EXPECT_TRUE(IsDir(".."));
    EXPECT_FALSE(IsDir("file.txt"));
    // The path is the character data up to a zero byte.
    EXPECT_TRUE(IsDir("sub\0file.txt"s));
}

TEST_F(DirectoriesTest, MkDirReturnsNegatedDosErrors) {
    EXPECT_EQ(MkDir(tree.path("new")), 0);
    EXPECT_TRUE(std::filesystem::is_directory(tree.root() / "new"));
    // Works only because the call above made the parent: one call creates one level, as the -3 for
    // missing/new shows.
    EXPECT_EQ(MkDir(tree.path("new") + "\\deeper"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(tree.root() / "new/deeper"));
    EXPECT_EQ(MkDir(tree.path("new")), -5);
    // A file of that name blocks the new directory with the same code as an existing directory.
    EXPECT_EQ(MkDir(tree.path("file.txt")), -5);
    EXPECT_EQ(MkDir(tree.path("missing/new")), -3);
}

TEST_F(DirectoriesTest, RmDirReturnsNegatedDosErrors) {
    // The inner directory goes first, so the file made next is the only thing that keeps sub from
    // being removed.
    EXPECT_EQ(RmDir(tree.path("sub") + "\\inner"), 0);
    EXPECT_FALSE(tree.exists("sub/inner"));
    tree.makeFile("sub/held.txt");
    EXPECT_EQ(RmDir(tree.path("sub")), -5);  // still holds a file
    EXPECT_TRUE(tree.exists("sub/held.txt"));
    EXPECT_EQ(RmDir(tree.path("missing")), -3);
    // A path that names a file gets the same answer as a path that does not exist.
    EXPECT_EQ(RmDir(tree.path("file.txt")), -3);

    // Making a2 the current directory is the sole reason for the refusal that follows. Once the
    // process has moved back to the root, the same directory is removed without error.
    std::filesystem::current_path(tree.root() / "a2");
    EXPECT_EQ(RmDir(tree.path("a2")), -16);
    EXPECT_TRUE(tree.exists("a2"));
    std::filesystem::current_path(tree.root());
    EXPECT_EQ(RmDir("a2"), 0);
}

}  // namespace
}  // namespace pelion::testing
