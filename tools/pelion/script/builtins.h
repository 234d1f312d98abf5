// The built-in functions of the script language: CHR, ASC, LEN, STR, VAL,
// LTRIM, RTRIM, ALLTRIM, SUBSTR, UPPER, LOWER, INKEY, SECONDS, FILE, TIME
// and DATE.  Their names are found without regard to case; the clock is
// the platform's, so that the library and its scripts share one time.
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

struct Builtin {
    std::string_view name;
    std::size_t minArguments;
    std::size_t maxArguments;
    // Throws BuiltinError.
    ScriptValue (*run)(const std::vector<ScriptValue> &arguments, Environment &environment);
};

// The built-in function of that name, or nullptr.
const Builtin *findBuiltin(std::string_view name);

} // namespace pelion::script
