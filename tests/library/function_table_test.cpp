// The function table hosts read: its shape, and which functions are still
// not available in this build.
#include <map>
#include <set>
#include <string>

#include "support/library_fixture.h"

namespace pelion::testing {
namespace {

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

TEST_F(FunctionTableTest, EveryFunctionHasAnEntryOfItsOwn) {
    std::map<LckFunction, std::string> byEntry;
    for (const auto &f : host->functions()) {
        ASSERT_NE(f.entry, nullptr) << f.name;
        auto [it, fresh] = byEntry.emplace(f.entry, f.name);
        EXPECT_TRUE(fresh) << f.name << " shares its entry with " << it->second;
    }
}

}  // namespace
}  // namespace pelion::testing
