/*
 * Feeds test programs to the interpreter and answers its key requests from a queue, so a script
 * that waits for a key runs without a terminal.
 */
#include "script_run.h"

#include "script/statements.h"

namespace pelion::script::testing {

std::optional<int> ScriptRun::run(const std::vector<std::string> &lines)
{
    const Source source{"-e", lines};
    return interpreter_.run(parseProgram(source));
}

int ScriptRun::readKey(double wait)
{
    waits_.push_back(wait);
    // An empty queue answers 0 at once, without sleeping for wait.
    if (keys_.empty())
        return 0;
    const int code = keys_.front();
    keys_.pop_front();
    return code;
}

std::optional<ScriptError> errorOf(const std::vector<std::string> &lines, LibraryCalls *library)
{
    ScriptRun run(library);
    try {
        run.run(lines);
    } catch (const ScriptError &e) {
        return e;
    }
    return std::nullopt;
}

} // namespace pelion::script::testing
