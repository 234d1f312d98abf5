// The call lines of the pelion program's -e option:
//
//   NAME(arg, ...)     call a library function
//   ? NAME(arg, ...)   call it and print its result
//   ? name             print a variable
//
// Arguments are integers (decimal, with an optional sign), strings in '...'
// or "...", the logicals .T. and .F., and @name, a variable of the program
// passed by reference.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pelion/hostkit/value.h"

namespace pelion::cli {

struct CallLine {
    enum class Kind { Call, PrintCall, PrintVariable };
    Kind kind = Kind::Call;
    std::string name; // the function, or the variable to print
    std::vector<hostkit::Arg> args;
};

class CallLineError : public std::runtime_error {
public:
    CallLineError(const std::string &what, std::size_t column)
        : std::runtime_error("column " + std::to_string(column) + ": " + what), column_(column)
    {
    }
    // From 1.
    std::size_t column() const { return column_; }

private:
    std::size_t column_;
};

CallLine parseCallLine(std::string_view line);

} // namespace pelion::cli
