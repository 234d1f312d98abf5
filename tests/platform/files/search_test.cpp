// Directory search: wildcard rules, attribute masks, what a found entry
// carries, DOS errors, and searches that do not disturb each other.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "pelion/platform/files.h"
#include "support/temp_tree.h"

namespace pelion::testing {
namespace {

// Every name a search finds, in order; the first element is the result of
// the find-first when it is not 0.
std::vector<std::string> Found(const std::string &pattern, unsigned attributes) {
    FindState state;
    int result = DosFindFirst(pattern.c_str(), attributes, &state);
    // A failure becomes a one-element list such as "error 2", so one vector comparison in the
    // tests covers both listings and DOS errors.
    if (result != 0) return {"error " + std::to_string(result)};
    std::vector<std::string> names;
    // A successful find-first has already put its entry into state, so the name is read before the
    // first find-next; testing first would lose that entry. The loop stops at whatever result is
    // not 0, so it does not tell the normal end from an error later in the search.
    do {
        names.push_back(state.found().name);
    } while (DosFindNext(&state) == 0);
    return names;
}

// Gives each test a new tree with names chosen to tell the rules apart: mixed case, no extension,
// a leading dot, a file inside a directory, and a directory with a dot in its name. The expected
// listings spell out this content, so a name added here changes the results of the "*" rows.
class Search : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *name : {"alpha.txt", "Beta.TXT", "gamma", "delta.c", "readme.1st",
                                 ".hidden", "sub/inside.txt"})
            tree.makeFile(name, "x");
        tree.makeDirectory("sub2.d");
    }
    // Joins by plain concatenation, so path("") has to end in a separator. The last part reaches
    // the search exactly as written, trailing separators and backslashes included.
    std::string Pattern(const std::string &last) const { return tree.path("") + last; }

    TempTree tree;
};

TEST_F(Search, WildcardsMatchCaseInsensitivelyInByteOrder) {
    struct Case {
        const char *pattern;
        unsigned attributes;
        std::vector<std::string> names;
    } cases[] = {
        {"*", FA_NORMAL, {"Beta.TXT", "alpha.txt", "delta.c", "gamma", "readme.1st"}},
        {"*.*", FA_NORMAL, {"Beta.TXT", "alpha.txt", "delta.c", "gamma", "readme.1st"}},
        {"*.txt", FA_NORMAL, {"Beta.TXT", "alpha.txt"}},
        {"*.TxT", FA_NORMAL, {"Beta.TXT", "alpha.txt"}},
        {"?eta.*", FA_NORMAL, {"Beta.TXT"}},
        {"????a", FA_NORMAL, {"gamma"}},
        {"????", FA_NORMAL, {"error 2"}},
        {"gamma.*", FA_NORMAL, {"gamma"}},  // ".*" also stands for no extension
        {"a*t", FA_NORMAL, {"alpha.txt"}},
        {"*a*a*", FA_NORMAL, {"alpha.txt", "gamma"}},
        {"*.?", FA_NORMAL, {"delta.c"}},
        {"x*", FA_NORMAL, {"error 2"}},
        {"*", FA_DIRECTORY,
         {"Beta.TXT", "alpha.txt", "delta.c", "gamma", "readme.1st", "sub", "sub2.d"}},
        {"*.d", FA_DIRECTORY, {"sub2.d"}},
        {"*.d", FA_NORMAL, {"error 2"}},
        {"*h*", FA_HIDDEN, {".hidden", "alpha.txt"}},
        {"*h*", FA_READONLY, {"alpha.txt"}},  // the read-only bit selects nothing
    };
    for (const Case &c : cases)
        EXPECT_EQ(Found(Pattern(c.pattern), c.attributes), c.names)
            << c.pattern << " with " << c.attributes;
}

TEST_F(Search, ASingleNameIsFoundWithItsOwnCaseOnly) {
    EXPECT_EQ(Found(Pattern("gamma"), FA_NORMAL), std::vector<std::string>{"gamma"});
    EXPECT_EQ(Found(Pattern("GAMMA"), FA_NORMAL), std::vector<std::string>{"error 2"});
    EXPECT_EQ(Found(Pattern("sub"), FA_NORMAL), std::vector<std::string>{"error 2"});
    EXPECT_EQ(Found(Pattern("sub"), FA_DIRECTORY), std::vector<std::string>{"sub"});
    EXPECT_EQ(Found(Pattern(".hidden"), FA_NORMAL), std::vector<std::string>{"error 2"});
}

TEST_F(Search, DotNamesAndTrailingSeparatorsNameDirectories) {
    // Wildcards never find "." or "..": the listings above hold neither.
    EXPECT_EQ(Found(Pattern("."), FA_DIRECTORY), std::vector<std::string>{"."});
    // The entry carries the last component as it was written, not the name of the directory it
    // leads to.
    EXPECT_EQ(Found(Pattern("sub/.."), FA_DIRECTORY), std::vector<std::string>{".."});
    // With nothing after the separator the directory stands for itself and is reported as ".", and
    // so is the root below.
    EXPECT_EQ(Found(Pattern("sub/"), FA_DIRECTORY), std::vector<std::string>{"."});
    EXPECT_EQ(Found(Pattern("sub\\"), FA_DIRECTORY), std::vector<std::string>{"."});
    EXPECT_EQ(Found("/", FA_DIRECTORY), std::vector<std::string>{"."});
    // A trailing separator makes gamma the directory part. It is a file, so the answer is error 3
    // (path) and not error 2 (entry).
    EXPECT_EQ(Found(Pattern("gamma/"), FA_DIRECTORY), std::vector<std::string>{"error 3"});
}

TEST_F(Search, EitherSeparatorLeadsToTheDirectory) {
    std::vector<std::string> inside{"inside.txt"};
    std::string base = tree.path("");
    EXPECT_EQ(Found(base + "sub\\*.txt", FA_NORMAL), inside);
    EXPECT_EQ(Found(base + "sub/inside.txt", FA_NORMAL), inside);
    // The patterns from here on have no base and are resolved against the current directory, which
    // belongs to the whole process. "*.c" has no directory part at all.
    std::filesystem::current_path(tree.root());
    EXPECT_EQ(Found("sub\\*", FA_NORMAL), inside);
    EXPECT_EQ(Found("*.c", FA_NORMAL), std::vector<std::string>{"delta.c"});
}

TEST_F(Search, ErrorsAreDosNumbers) {
    struct Case {
        const char *pattern;
        std::string result;
    } cases[] = {
        {"missing", "error 2"},         // the directory exists, the entry does not
        {"nodir/*", "error 3"},         // the directory part does not exist
        {"nodir/file", "error 3"},
        {"gamma/*", "error 3"},         // the directory part is a file
        {"gamma/x", "error 3"},
        {"s?b/inside.txt", "error 3"},  // wildcards stand only in the last component
    };
    // FA_DIRECTORY lets through files and directories alike, so an error here comes from the path
    // and not from the attribute mask.
    for (const Case &c : cases)
        EXPECT_EQ(Found(Pattern(c.pattern), FA_DIRECTORY), std::vector<std::string>{c.result})
            << c.pattern;

    // A plain name gives a search with exactly one entry. Asking again after the end gives the
    // same answer and does not start the search over.
    FindState state;
    ASSERT_EQ(DosFindFirst(Pattern("gamma").c_str(), FA_NORMAL, &state), 0);
    EXPECT_EQ(DosFindNext(&state), kDosNoMoreFiles);
    EXPECT_EQ(DosFindNext(&state), kDosNoMoreFiles);
}

TEST_F(Search, TheFoundEntryCarriesSizeAttributesAndTime) {
    tree.makeFile("sized.bin", std::string(1234, 'z'));
    // DOS times store seconds in steps of two, so the even 44 can come back unchanged; an odd
    // second could not.
    ASSERT_EQ(DosSetPathTime(tree.path("sized.bin").c_str(),
                             MakeDosDateTime(2019, 7, 4, 18, 30, 44)),
              0);
    FindState state;
    // The pattern is in capitals, but the entry must carry the name as the directory spells it.
    ASSERT_EQ(DosFindFirst(Pattern("SIZED.*").c_str(), FA_NORMAL, &state), 0);
    EXPECT_EQ(state.found().name, "sized.bin");
    EXPECT_EQ(state.found().size, 1234u);
    EXPECT_EQ(state.found().attributes, FA_NORMAL);
    EXPECT_EQ(state.found().written, MakeDosDateTime(2019, 7, 4, 18, 30, 44));

    // Taking away the write permission is what turns into FA_READONLY. The search below still asks
    // for FA_NORMAL and finds the file, so read-only files need no bit in the mask.
    chmod(tree.path("sized.bin").c_str(), 0444);
    ASSERT_EQ(DosFindFirst(Pattern("sized.bin").c_str(), FA_NORMAL, &state), 0);
    EXPECT_EQ(state.found().attributes, FA_READONLY);

    ASSERT_EQ(DosFindFirst(Pattern("sub2.d").c_str(), FA_DIRECTORY, &state), 0);
    EXPECT_EQ(state.found().attributes, FA_DIRECTORY);
    // A directory reports 0, whatever size the file system gives it.
    EXPECT_EQ(state.found().size, 0u);

    // The status call takes no attribute mask, so it reports .hidden, which a search with
    // FA_NORMAL passes over. It tells a missing entry from a missing directory in the same way as
    // the searches do.
    FindRecord status;
    ASSERT_EQ(DosFileStatus(Pattern(".hidden").c_str(), &status), 0);
    EXPECT_EQ(status.name, ".hidden");
    EXPECT_EQ(status.attributes, FA_HIDDEN);
    EXPECT_EQ(DosFileStatus(Pattern("missing").c_str(), &status), kDosFileNotFound);
    EXPECT_EQ(DosFileStatus(Pattern("nodir/x").c_str(), &status), kDosPathNotFound);
}

TEST_F(Search, SearchesKeepTheirOwnState) {
    // The two searches run over the same directory and are advanced in turn. If they shared a
    // position, texts would go on after delta.c instead of with alpha.txt, and all would not reach
    // gamma after texts had ended.
    FindState texts, all;
    ASSERT_EQ(DosFindFirst(Pattern("*.txt").c_str(), FA_NORMAL, &texts), 0);
    ASSERT_EQ(DosFindFirst(Pattern("*").c_str(), FA_NORMAL, &all), 0);
    EXPECT_EQ(texts.found().name, "Beta.TXT");
    EXPECT_EQ(all.found().name, "Beta.TXT");
    ASSERT_EQ(DosFindNext(&all), 0);
    EXPECT_EQ(all.found().name, "alpha.txt");
    ASSERT_EQ(DosFindNext(&all), 0);
    EXPECT_EQ(all.found().name, "delta.c");
    ASSERT_EQ(DosFindNext(&texts), 0);
    EXPECT_EQ(texts.found().name, "alpha.txt");
    EXPECT_EQ(DosFindNext(&texts), kDosNoMoreFiles);
    ASSERT_EQ(DosFindNext(&all), 0);
    EXPECT_EQ(all.found().name, "gamma");
}

TEST_F(Search, AnEntryRemovedDuringTheSearchIsPassedOver) {
    FindState state;
    ASSERT_EQ(DosFindFirst(Pattern("*").c_str(), FA_NORMAL, &state), 0);
    EXPECT_EQ(state.found().name, "Beta.TXT");
    // alpha.txt would be the next entry. It goes after the search has begun but before its turn,
    // and find-next must move on to delta.c instead of failing or reporting a file that is gone.
    std::filesystem::remove(tree.root() / "alpha.txt");
    ASSERT_EQ(DosFindNext(&state), 0);
    EXPECT_EQ(state.found().name, "delta.c");
}

}  // namespace
}  // namespace pelion::testing
