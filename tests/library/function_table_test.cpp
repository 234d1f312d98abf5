// The function table hosts read: its shape, and which functions are still
// not available in this build.
#include <map>
#include <set>

#include "support/library_fixture.h"

namespace pelion::testing {
namespace {

// Functions that still answer PLCFEATURENOTAVAILABLE.  Each function leaves
// this list when it is built.
const std::set<std::string> kNotAvailable = {};

using FunctionTableTest = LibraryTest;

TEST_F(FunctionTableTest, HasEveryFunctionOnceInTheHostsOrder) {
    const auto &functions = host->functions();
    ASSERT_EQ(host->functionTable()->count, 151);
    ASSERT_EQ(functions.size(), 151u);
    EXPECT_EQ(host->functionTable()->next, nullptr);

    std::set<std::string> names;
    for (const auto &f : functions) {
        EXPECT_EQ(f.name.rfind("PL", 0), 0u) << f.name;
        EXPECT_TRUE(names.insert(f.name).second) << "twice: " << f.name;
    }
    // The load and unload functions, and rows that pin down the order and
    // the type strings at both ends and in the middle of the table.
    struct Row {
        std::size_t index;
        const char *name;
        int count;
        const char *types;
    } rows[] = {
        {0, "PLLOADLIBRARY", -2, ""},        {1, "PLUNLOADLIBRARY", -3, ""},
        {2, "PLOPENCOM", 4, "I,I,I,I"},      {11, "PLASYNCVER", 1, ".?"},
        {60, "PLRXSTRING", 9, "I,R,I,I,I,L,L,I,I"}, {61, "PLRXBUFFER", 5, "I,R,I,I,R"},
        {74, "PLRINGBELL", 1, ".I"},         {139, "PLTERMEXIT", 1, "R"},
        {148, "PLRXASCII", 4, "I,C,L,I"},    {150, "PLESCCOMFU", 2, "I,I"},
    };
    for (const Row &row : rows) {
        const auto &f = functions[row.index];
        EXPECT_EQ(f.name, row.name);
        EXPECT_EQ(f.parameterCount, row.count) << row.name;
        EXPECT_EQ(f.types, row.types) << row.name;
    }
}

TEST_F(FunctionTableTest, OnlyTheListedFunctionsAreNotAvailable) {
    // Functions not built share one stand-in entry; every built function
    // has an entry of its own.
    std::map<LckFunction, std::set<std::string>> byEntry;
    for (const auto &f : host->functions()) byEntry[f.entry].insert(f.name);
    std::set<std::string> shared;
    for (const auto &[entry, names] : byEntry)
        if (names.size() > 1) shared.insert(names.begin(), names.end());
    if (kNotAvailable.size() > 1) {
        EXPECT_EQ(shared, kNotAvailable);
    } else {
        EXPECT_TRUE(shared.empty());
    }
    for (const std::string &name : kNotAvailable) {
        const auto *f = host->function(name);
        ASSERT_NE(f, nullptr) << name;
        CallResult r = host->callUnchecked(*f, {});
        EXPECT_EQ(r, Value::integer(-476)) << name;
    }
}

}  // namespace
}  // namespace pelion::testing
