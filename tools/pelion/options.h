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
        Send,        // send FILE...
        Receive,     // receive [DIR|FILE]
        Term,        // term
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

    // Of send, receive and term.
    int port = 0;                    // the port's number: 0 for COM1
    long baud = 0;                   // --baud; 0 leaves the line's rate
    std::string protocol = "zmodem"; // --protocol
    int hold = 0;                    // --hold: seconds the status window stays
    std::vector<std::string> files;  // what to send; where to receive
    std::string emulation = "ansi";  // --emulation of term
    std::string log;                 // --log of term
};

struct UsageError {
    std::string message;
};

extern const char kUsage[];

// Reads the arguments; each --port COMn=SPEC is put in the environment as
// PELION_COMn, where the driver reads it.  Throws UsageError.
Options parseOptions(int argc, char **argv);

} // namespace pelion::cli
