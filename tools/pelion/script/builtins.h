// The built-in functions of the script language: text (CHR, ASC, LEN, STR,
// VAL, LTRIM, RTRIM, ALLTRIM, SUBSTR, LEFT, RIGHT, UPPER, LOWER, REPLICATE,
// SPACE, PADR, PADL, AT, STRTRAN), numbers (INT, ROUND, MOD, ABS, MAX,
// MIN), dates and time (DATE, TIME, SECONDS, CTOD, DTOC, DOW), and INKEY,
// FILE, GETENV and PCOUNT.  Their names are found without regard to case;
// the clock is the platform's, so that the library and its scripts share
// one time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "environment.h"
#include "values.h"

namespace pelion::script {

// A built-in function's complaint about its arguments: argument is the one
// at fault (from 1), or 0 for the call as a whole.
struct BuiltinError {
    std::size_t argument = 0;
    std::string message;
};

// What a built-in function reaches beyond its arguments.
struct BuiltinContext {
    Environment &environment;
    std::size_t parameterCount; // of the running procedure, or of the script
};

struct Builtin {
    std::string_view name;
    std::size_t minArguments;
    std::size_t maxArguments;
    // Throws BuiltinError.
    ScriptValue (*run)(const std::vector<ScriptValue> &arguments, BuiltinContext &context);
};

// The built-in function of that name, or nullptr.
const Builtin *findBuiltin(std::string_view name);
// Every built-in function, for completing names.
std::vector<std::string_view> builtinNames();

} // namespace pelion::script
