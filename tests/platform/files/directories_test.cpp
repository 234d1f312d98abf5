// Making and removing directories, and the DOS errors of both.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pelion/platform/files.h"
#include "support/temp_tree.h"

namespace pelion::testing {
namespace {

class Directories : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so no test sees directories left by
    // another.
    TempTree tree;
};

TEST_F(Directories, MakeCreatesAndRefusesWhatCannotBeMade) {
    EXPECT_EQ(DosMakeDir(tree.path("new").c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(tree.root() / "new"));
    // Only the last component is created, so this depends on "new" having been made above. The
    // path mixes the host's separators with a backslash.
    EXPECT_EQ(DosMakeDir((tree.path("new") + "\\inner").c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(tree.root() / "new/inner"));

    tree.makeFile("file");
    EXPECT_EQ(DosMakeDir(tree.path("new").c_str()), kDosAccessDenied);   // exists
    EXPECT_EQ(DosMakeDir(tree.path("file").c_str()), kDosAccessDenied);  // a file has the name
    EXPECT_EQ(DosMakeDir(tree.path("none/inner").c_str()), kDosPathNotFound);
    // A file in the place of the parent counts as a missing path, unlike a file that already has
    // the final name, which gives access denied.
    EXPECT_EQ(DosMakeDir(tree.path("file/inner").c_str()), kDosPathNotFound);
    EXPECT_EQ(DosMakeDir(""), kDosPathNotFound);
}

TEST_F(Directories, RemoveTakesOnlyAnEmptyDirectory) {
    tree.makeDirectory("empty");
    tree.makeFile("full/f");
    tree.makeDirectory("holds/dir");
    // The backslash is the separator in front of the last name here, so removal must translate it
    // as making does.
    EXPECT_EQ(DosRemoveDir((tree.path("") + "\\empty").c_str()), 0);
    EXPECT_FALSE(tree.exists("empty"));
    EXPECT_EQ(DosRemoveDir(tree.path("full").c_str()), kDosAccessDenied);
    EXPECT_EQ(DosRemoveDir(tree.path("holds").c_str()), kDosAccessDenied);
    EXPECT_TRUE(tree.exists("full/f"));
    EXPECT_TRUE(tree.exists("holds/dir"));
    EXPECT_EQ(DosRemoveDir(tree.path("empty").c_str()), kDosPathNotFound);  // gone
    // A file is reported as a path not found, not as access denied, and the call must not delete
    // it.
    EXPECT_EQ(DosRemoveDir(tree.path("full/f").c_str()), kDosPathNotFound);  // a file
    EXPECT_EQ(DosRemoveDir(tree.path("none/x").c_str()), kDosPathNotFound);
}

TEST_F(Directories, TheCurrentDirectoryIsNotRemoved) {
    tree.makeDirectory("here");
    // This changes the current directory of the whole process, and the relative paths below are
    // resolved against it.
    std::filesystem::current_path(tree.root() / "here");
    EXPECT_EQ(DosRemoveDir(tree.path("here").c_str()), kDosCurrentDirectory);
    EXPECT_EQ(DosRemoveDir("."), kDosCurrentDirectory);
    // This path goes up and back down to the same place, so the check has to compare the
    // directories meant and not their spelling.
    EXPECT_EQ(DosRemoveDir("..\\here\\."), kDosCurrentDirectory);
    EXPECT_TRUE(tree.exists("here"));
}

}  // namespace
}  // namespace pelion::testing
