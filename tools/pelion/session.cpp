/*
 * Ties one run together: it starts the host, the console and the interpreter, runs a program or a
 * command window on them, and ends with one report of what failed. A script's calls arrive through
 * the library object's two hooks and the program's own through call(), so both pass beforeCall and
 * afterCall, which set up the console and the Ctrl-C key for that function. A failure that ends
 * the run waits in failure_ until end() has unloaded the library and finished the console.
 */
#include "session.h"

#include <iostream>

#include "console/history.h"
#include "console/terminal.h"
#include "reference/names.h"
#include "script/builtins.h"
#include "script/library_calls.h"
#include "text/cp437.h"

namespace pelion::cli {

namespace {

// A statement on its own line that is a call, as typed in the command
// window: its result is shown there.
bool isBareCall(const script::Program &program, const std::string &line)
{
    if (program.statements.size() != 1)
        return false;
    const script::Statement &s = program.statements[0];
    const std::size_t first = line.find_first_not_of(" \t");
    // A line that starts with '=' is left to the interpreter's run even when its expression is a
    // call. The npos test has to come before line[first], since a blank line has no such index.
    return s.kind == script::Statement::Kind::Evaluate && first != std::string::npos &&
           line[first] != '=' && s.expressions[0]->kind == script::Expression::Kind::Call;
}

} // namespace

Session::Session(const Options &options, console::ConsoleOptions consoleOptions)
{
    hostkit::HostOptions hostOptions;
    hostOptions.libraryPath = options.library;
    hostOptions.keepServiceLog = false;
    host_ = std::make_unique<hostkit::Host>(hostOptions);
    // The console and the library calls are built on *host_, so the host must exist first. The
    // hooks below capture this, which ties them to the object's address.
    console_ = std::make_unique<console::Console>(*host_, consoleOptions);
    library_ = std::make_unique<script::LibraryCalls>(*host_);
    library_->setBeforeCall([this](const hostkit::FunctionInfo &function, const std::vector<hostkit::Arg> &args) {
        beforeCall(function.name, args);
    });
    library_->setAfterCall([this] { afterCall(); });
    interpreter_ = std::make_unique<script::Interpreter>(*this, library_.get());
    interpreter_->setArguments(options.scriptArguments);

    const hostkit::CallResult result = host_->load();
    // A load error is kept, not thrown: loaded_ stays false, so end() skips the unload and prints
    // this text.
    if (result.error)
        failure_ = script::describe(*result.error) + "\n";
    loaded_ = !result.error;
}

// Covers the ways out that skip end(), such as an exception in the caller; after an explicit end()
// it does nothing, because ended_ is set.
Session::~Session() { end(0); }

void Session::print(std::string_view text, bool newLine) { console_->print(text, newLine); }

int Session::readKey(double wait) { return console_->readKey(wait); }

int Session::width() { return console_->width(); }

void Session::report(const std::string &message) { failure_ = message; }

void Session::beforeCall(const std::string &function, const std::vector<hostkit::Arg> &args)
{
    // Once the script chose its exit keys, Ctrl-] is a key like the others.
    const bool setsExitKey = args.size() == 2 && !args[0].isReference() &&
                             args[0].byValue().isInteger() && args[0].byValue().asInteger() == 0;
    // Noted before the test below and not taken back for the rest of the session. Setting option 0
    // takes two arguments; the one-argument form only asks for the value and does not count.
    if (function == "PLTERMEXIT" || (function == "PLSETTERM" && setsExitKey))
        exitKeysChosen_ = true;
    const console::KeyContext context = console::keyContextOf(function);
    std::optional<int> leaveCode;
    // The question goes straight to the host, as call() would enter beforeCall again. Without an
    // integer answer leaveCode stays empty.
    if (context == console::KeyContext::TerminalLoop && !exitKeysChosen_) {
        // Ctrl-] answers the exit key in effect, so that the loop ends as
        // the script expects it to.
        const hostkit::CallResult key = host_->call("PLSETTERM", {hostkit::Arg::integer(0)});
        if (!key.failed() && key.isInteger())
            leaveCode = key.asInteger();
    }
    console_->beginCall(context, leaveCode);
    passingInterrupt_ = console::sendsKeysToFarEnd(function);
    if (passingInterrupt_)
        console::terminal::passInterruptKey(true);
}

hostkit::CallResult Session::call(const std::string &function, const std::vector<hostkit::Arg> &args)
{
    beforeCall(function, args);
    hostkit::CallResult result = host_->call(function, args);
    afterCall();
    return result;
}

void Session::afterCall()
{
    // Undoes only what beforeCall turned on: runTerm passes Ctrl-C on around its whole session,
    // and a call that did not ask for it must not switch that off.
    if (passingInterrupt_)
        console::terminal::passInterruptKey(false);
    passingInterrupt_ = false;
    console_->endCall();
}

int Session::run(const script::Source &source, const script::Program &program)
{
    try {
        // A program that gives no status of its own counts as success, 0.
        return interpreter_->run(program).value_or(0);
    } catch (const script::ScriptError &e) {
        report(script::describe(e, source));
        return kExitFailed;
    }
}

int Session::interact()
{
    console_->print("pelion " PELION_VERSION ": the command window.  Type statements of the "
                    "language; QUIT or Ctrl-D ends.",
                    true);
    console::History history(console::History::defaultPath());
    bool historyKept = true;
    // Tab completes the names of functions: the library's, the language's
    // and the procedures defined so far.
    const auto complete = [this](std::string_view prefix) {
        std::vector<std::string> names;
        const auto take = [&](std::string_view name) {
            // The length test drops names shorter than the prefix. With PLS typed, PLSETTERM is
            // cut to its first three letters and compared.
            if (name.size() >= prefix.size() && reference::sameName(name.substr(0, prefix.size()), prefix))
                names.emplace_back(name);
        };
        for (const hostkit::FunctionInfo &f : host_->functions())
            take(f.name);
        for (std::string_view name : script::builtinNames())
            take(name);
        for (const std::string &name : interpreter_->procedureNames())
            take(name);
        return names;
    };
    std::vector<std::string> pending; // the lines of a block being typed
    for (;;) {
        const std::optional<std::string> line =
            console_->readLine(pending.empty() ? "pelion> " : "    ... ", history.lines(), complete);
        if (!line)
            return 0;
        // Each line is still offered to the history after a failure, but the warning appears once.
        if (!history.add(*line) && historyKept) {
            historyKept = false;
            console_->message("pelion: cannot write the history to " + history.path());
        }
        pending.push_back(*line);
        const script::Source source{"input", pending};
        script::Program program;
        try {
            program = script::parseProgram(source, true);
        } catch (const script::ScriptError &e) {
            // An incomplete block stays in pending and is parsed again as a whole with the next
            // line; other errors discard it, so the next line starts afresh.
            if (e.kind() == script::ScriptError::Kind::Incomplete)
                continue;
            console_->message(script::describe(e, source));
            pending.clear();
            continue;
        }
        pending.clear();
        try {
            if (isBareCall(program, *line)) {
                const script::ScriptValue result =
                    interpreter_->evaluate(*program.statements[0].expressions[0]);
                if (!result.isNil())
                    console_->print(result.display(), true);
            } else if (std::optional<int> status = interpreter_->run(program)) {
                // A status from the interpreter closes the window; without one the loop asks for
                // another line.
                return *status;
            }
        } catch (const script::ScriptError &e) {
            // Shown at once and not kept in failure_, so a failed statement neither ends the
            // window nor changes its exit status.
            console_->message(script::describe(e, source));
        }
    }
}

int Session::end(int status)
{
    if (ended_)
        return status;
    ended_ = true;
    if (loaded_) {
        const hostkit::CallResult result = host_->unload();
        // An unload error counts only when nothing failed before: end(0) then returns 1, while an
        // earlier failure keeps its own text and the status passed in.
        if (result.error && failure_.empty()) {
            failure_ = script::describe(*result.error) + "\n";
            status = kExitFailed;
        }
    }
    console_->finish();
    if (!failure_.empty()) {
        std::cerr << "pelion: " << text::cp437ToUtf8(failure_);
        std::cerr.flush();
    }
    return status;
}

} // namespace pelion::cli
