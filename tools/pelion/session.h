// One run of the program: the library loaded into a host, the console, and
// the interpreter that runs the user's lines against them.
#pragma once

#include <memory>
#include <string>

#include "console/console.h"
#include "options.h"
#include "pelion/hostkit/host.h"
#include "script/evaluator.h"
#include "script/source.h"

namespace pelion::cli {

// Exit statuses.
constexpr int kExitFailed = 1; // a statement failed, or the library raised an error
constexpr int kExitUsage = 2;  // the command line or the script's text is wrong

class Session : public script::Environment {
public:
    // Loads the library (throws hostkit::HostKitError when it cannot) and
    // runs its load function.
    Session(const Options &options, console::ConsoleOptions consoleOptions);
    ~Session() override;

    // Whether the load function succeeded; when not, the error is reported
    // and the session can only end.
    bool loaded() const { return loaded_; }

    // Runs a program; returns the exit status.
    int run(const script::Source &source, const script::Program &program);
    // The interactive command window; returns the exit status.
    int interact();

    // Unloads the library, ends the console and reports what failed last;
    // returns the exit status to give.
    int end(int status);

    console::Console &console() { return *console_; }
    hostkit::Host &host() { return *host_; }

    // Calls a library function as a script's call is made: with the keys
    // answered as that function wants them.
    hostkit::CallResult call(const std::string &function, const std::vector<hostkit::Arg> &args);

    // script::Environment
    void print(std::string_view text, bool newLine) override;
    int readKey(double wait) override;
    int width() override;

private:
    void report(const std::string &message);
    // Around each library call the script makes.
    void beforeCall(const std::string &function, const std::vector<hostkit::Arg> &args);
    void afterCall();

    std::unique_ptr<hostkit::Host> host_;
    std::unique_ptr<console::Console> console_;
    std::unique_ptr<script::LibraryCalls> library_;
    std::unique_ptr<script::Interpreter> interpreter_;
    bool loaded_ = false;
    bool ended_ = false;
    bool exitKeysChosen_ = false; // the script set the terminal loops' exit keys
    bool passingInterrupt_ = false; // Ctrl-C goes to the far end during the call
    std::string failure_; // what ended the run, reported after the console
};

} // namespace pelion::cli
