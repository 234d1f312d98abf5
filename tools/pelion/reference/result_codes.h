// The library's result codes as the program shows them to people: each
// code's value, its name and what it means in one line.  Scripts know the
// codes by these names, and the program's messages and its reference use
// the meanings.
#pragma once

#include <span>
#include <string_view>

namespace pelion::reference {

struct ResultCodeInfo {
    int value;
    std::string_view name;
    std::string_view meaning;
};

// Every code the library names, in the order of their values from 0 down
// to -500.
std::span<const ResultCodeInfo> resultCodes();

// The code of that value or that name (any case), or nullptr.
const ResultCodeInfo *findResultCode(int value);
const ResultCodeInfo *findResultCode(std::string_view name);

} // namespace pelion::reference
