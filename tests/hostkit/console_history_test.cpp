// The command window's history kept in a file between runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/history.h"

namespace pelion::console {
namespace {

class HistoryFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/pelion-history-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        directory_ = dir;
        path_ = directory_ + "/state/pelion/history";
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::vector<std::string> fileLines() const
    {
        std::ifstream in(path_, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::string directory_;
    std::string path_;
};

TEST_F(HistoryFile, LinesComeBackInTheNextRun)
{
    {
        History first(path_); // the directories are made as needed
        EXPECT_TRUE(first.lines().empty());
        EXPECT_TRUE(first.add("n = 1"));
        EXPECT_TRUE(first.add("n = 1")); // the same as the last: kept once
        EXPECT_TRUE(first.add(""));      // empty lines are not kept
        EXPECT_TRUE(first.add("? '\x82t\x82'")); // code page 437 inside, UTF-8 in the file
        EXPECT_TRUE(first.add("n = 1"));
    }
    EXPECT_EQ(fileLines(), (std::vector<std::string>{"n = 1", "? 'été'", "n = 1"}));
    History second(path_);
    EXPECT_EQ(second.lines(), (std::vector<std::string>{"n = 1", "? '\x82t\x82'", "n = 1"}));
}

TEST_F(HistoryFile, OnlyTheLastThousandLinesAreKept)
{
    {
        History history(path_);
        for (int k = 1; k <= 2500; ++k)
            ASSERT_TRUE(history.add("? " + std::to_string(k)));
        EXPECT_EQ(history.lines().size(), History::kKept);
        EXPECT_EQ(history.lines().front(), "? 1501");
    }
    // The file holds the lines kept and no more.
    const std::vector<std::string> inFile = fileLines();
    ASSERT_EQ(inFile.size(), History::kKept);
    EXPECT_EQ(inFile.front(), "? 1501");
    EXPECT_EQ(inFile.back(), "? 2500");
    History again(path_);
    ASSERT_EQ(again.lines().size(), History::kKept);
    EXPECT_EQ(again.lines().front(), "? 1501");
    EXPECT_EQ(again.lines().back(), "? 2500");
}

TEST_F(HistoryFile, AFileThatCannotBeWrittenKeepsTheRunsLines)
{
    // A file where the directory should be: no one can write below it.
    std::ofstream(directory_ + "/taken") << "a file";
    History history(directory_ + "/taken/history");
    EXPECT_FALSE(history.add("x = 1"));
    EXPECT_EQ(history.lines(), std::vector<std::string>{"x = 1"});
    History none("");
    EXPECT_TRUE(none.add("y = 2")); // no file wanted: nothing to fail
    EXPECT_EQ(none.lines(), std::vector<std::string>{"y = 2"});
}

TEST(History, TheFileIsUnderTheStateDirectory)
{
    const char *state = std::getenv("XDG_STATE_HOME");
    const std::string savedState = state ? state : "";
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("XDG_STATE_HOME", "/var/state", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(History::defaultPath(), "/var/state/pelion/history");
    setenv("XDG_STATE_HOME", "", 1);
    EXPECT_EQ(History::defaultPath(), "/home/someone/.local/state/pelion/history");
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(History::defaultPath(), "/home/someone/.local/state/pelion/history");
    unsetenv("HOME");
    EXPECT_EQ(History::defaultPath(), "");
    if (state)
        setenv("XDG_STATE_HOME", savedState.c_str(), 1);
    setenv("HOME", savedHome.c_str(), 1);
}

} // namespace
} // namespace pelion::console
