// The pelion program's command line.
#pragma once

#include <string>
#include <vector>

namespace pelion::cli {

struct Options {
    enum class Command {
        Interactive, // nothing given: the command window on a terminal
        Run,         // run SCRIPT
        Lines,       // -e LINE...
        Demo,        // demo
        Reference,   // help [NAME]
        Help,
        Version,
    };
    Command command = Command::Interactive;
    std::string script;              // of run; "-" for standard input
    std::vector<std::string> lines;  // of -e, in order
    std::string library;             // --lib
    bool screens = false;            // --screens
    std::vector<std::string> scriptArguments; // of run: what follows the script
    std::string topic;               // of help: a name, or empty for the index
};

struct UsageError {
    std::string message;
};

extern const char kUsage[];

// Reads the arguments; each --port COMn=SPEC is put in the environment as
// PELION_COMn, where the driver reads it.  Throws UsageError.
Options parseOptions(int argc, char **argv);

} // namespace pelion::cli
