// pelion: runs programs of the host language against the library, with the
// library's windows drawn in the terminal.
#include <fstream>
#include <iostream>
#include <sstream>

#include "console/terminal.h"
#include "demo.h"
#include "help.h"
#include "options.h"
#include "pelion/hostkit/value.h"
#include "script/statements.h"
#include "session.h"
#include "term_command.h"
#include "transfer_command.h"
#include "text/cp437.h"

namespace {

using pelion::cli::kExitFailed;
using pelion::cli::kExitUsage;
using pelion::cli::Options;

// Gives back the exit status as well as printing, so callers can return its result directly.
int usageError(const std::string &message)
{
    std::cerr << "pelion: " << message << "\n(pelion --help shows the usage)\n";
    return kExitUsage;
}

// The text of the program to run, and the name messages give it.
bool readSource(const Options &options, pelion::script::Source &source, std::string &failure)
{
    // Lines given with -e become one program in the order given, and messages name it \"-e\" in
    // place of a file.
    if (options.command == Options::Command::Lines) {
        source = {"-e", options.lines};
        return true;
    }
    std::ostringstream text;
    if (options.script == "-") {
        // Reads standard input to its end before anything is parsed, so a program typed or piped
        // in starts only once the input is closed.
        text << std::cin.rdbuf();
        source = pelion::script::Source::fromText("(standard input)", text.str());
        return true;
    }
    std::ifstream in(options.script, std::ios::binary);
    if (!in) {
        failure = "cannot read " + options.script;
        return false;
    }
    // For an empty file this insertion sets the fail bit of text, but str() still gives an empty
    // string, so the result is an empty program text and not a read failure.
    text << in.rdbuf();
    source = pelion::script::Source::fromText(options.script, text.str());
    return true;
}

int runProgram(const Options &options)
{
    pelion::script::Source source;
    std::string failure;
    if (!readSource(options, source, failure))
        return usageError(failure);
    pelion::script::Program program;
    // Parsing the whole text before the session is made means a mistake on the last line is
    // reported before any statement runs.
    try {
        program = pelion::script::parseProgram(source);
    } catch (const pelion::script::ScriptError &e) {
        // The description may quote the script, whose text is in code page 437, so it is converted
        // for a UTF-8 terminal.
        std::cerr << "pelion: " << pelion::text::cp437ToUtf8(describe(e, source));
        return kExitUsage;
    }

    namespace terminal = pelion::console::terminal;
    pelion::console::ConsoleOptions console;
    console.live = terminal::outputCanDraw();
    // A script read from standard input leaves no keyboard there.
    console.keyboard = terminal::inputIsTerminal() && options.script != "-";
    console.screens = options.screens;
    pelion::cli::Session session(options, console);
    // A session that did not load skips the run but still goes through end(), which has the last
    // word on the exit status.
    int status = session.loaded() ? session.run(source, program) : kExitFailed;
    return session.end(status);
}

int interact(const Options &options)
{
    namespace terminal = pelion::console::terminal;
    // Both directions are needed: keys come from standard input and the window is drawn on
    // standard output. With either one redirected, the user gets a usage error.
    if (!terminal::inputIsTerminal() || !terminal::outputCanDraw())
        return usageError("nothing to do: give run SCRIPT or -e LINE (the command window "
                          "needs a terminal)");
    pelion::console::ConsoleOptions console;
    console.live = true;
    console.keyboard = true;
    console.screens = options.screens;
    console.commandWindow = true;
    pelion::cli::Session session(options, console);
    const int status = session.loaded() ? session.interact() : kExitFailed;
    return session.end(status);
}

} // namespace

int main(int argc, char **argv)
{
    // Comes first so that the signal handlers and the exit-time restore are in place before a
    // command changes the terminal.
    pelion::console::terminal::handleSignals();
    Options options;
    try {
        options = pelion::cli::parseOptions(argc, argv);
    } catch (const pelion::cli::UsageError &e) {
        return usageError(e.message);
    }
    try {
        switch (options.command) {
        case Options::Command::Help:
            std::cout << pelion::cli::kUsage;
            return 0;
        case Options::Command::Version:
            std::cout << "pelion " PELION_VERSION "\n";
            return 0;
        case Options::Command::Interactive:
            return interact(options);
        case Options::Command::Demo:
            return pelion::cli::runDemo(options);
        case Options::Command::Reference:
            return pelion::cli::showHelp(options.topic);
        case Options::Command::Send:
        case Options::Command::Receive:
            return pelion::cli::runTransfer(options);
        case Options::Command::Term:
            return pelion::cli::runTerm(options);
        case Options::Command::Run:
        case Options::Command::Lines:
            return runProgram(options);
        }
    } catch (const pelion::cli::UsageError &e) {
        // The terminal is put back before the message is written; on the alternate screen the text
        // would vanish when that screen is left. The restore at exit then finds nothing more to
        // undo.
        pelion::console::terminal::restore();
        return usageError(e.message);
    } catch (const pelion::hostkit::HostKitError &e) {
        pelion::console::terminal::restore();
        std::cerr << "pelion: " << e.what() << "\n";
        return kExitFailed;
    }
    // Each case above returns, so this is reached only by a command value the switch does not
    // list.
    return 0;
}
