// The reference of the library's functions and of the script language's
// built-in functions, read from the texts the program carries
// (functions.txt, language.txt).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pelion::reference {

struct ArgumentInfo {
    std::string name;
    std::string kind; // integer, logical, text, variable or any; number and date in the language
    bool optional = false;
    std::string text;
};

// An option of a settings function, and its value when the library is
// loaded as a script writes it: 20, -1, .F. or "ATDT".
struct OptionInfo {
    int number = 0;
    std::string defaultValue;
    std::string text;
};

struct FunctionEntry {
    std::string name;
    std::string group;
    std::string does;
    std::vector<ArgumentInfo> arguments;
    std::string returns;
    std::vector<OptionInfo> options;
    std::vector<std::string> notes;
    std::vector<std::string> see;
};

// Every function of the library, in the reference's order (grouped by
// chapter).
const std::vector<FunctionEntry> &functions();
// The library's function of that name (any case), or nullptr.
const FunctionEntry *findFunction(std::string_view name);

// The same for the built-in functions of the script language.
const std::vector<FunctionEntry> &languageFunctions();
const FunctionEntry *findLanguageFunction(std::string_view name);

// Reads entries from text in the form of functions.txt.  Throws
// std::runtime_error naming the line of a fault.
std::vector<FunctionEntry> parseFunctions(std::string_view text);

// "PLRXSTRING(port, @var, maxlen, ...)", optional arguments in brackets.
std::string signature(const FunctionEntry &entry);

} // namespace pelion::reference
