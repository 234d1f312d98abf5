// Runs programs of the script language.
#pragma once

#include <optional>

#include "environment.h"
#include "library_calls.h"
#include "statements.h"
#include "values.h"

namespace pelion::script {

class Interpreter {
public:
    // library may be null: the script then has no library functions.
    Interpreter(Environment &environment, LibraryCalls *library)
        : environment_(environment), library_(library)
    {
    }

    // Runs the program's statements in order; variables stay from one run
    // to the next.  Returns the status a QUIT gave (0 when it gave none),
    // or nothing when the program ran to its end.  Throws ScriptError
    // (Runtime, Host).
    std::optional<int> run(const Program &program);

    // Evaluates one expression.
    ScriptValue evaluate(const Expression &expression);

    VariableStore &variables() { return variables_; }

private:
    enum class Flow { Next, Exit, Loop, Quit };

    Flow execute(const std::vector<Statement> &statements);
    Flow execute(const Statement &statement);
    void print(const Statement &statement);
    void assign(const Statement &statement);
    void dimension(const Statement &statement);
    bool condition(const Expression &expression, const char *statement);

    ScriptValue variable(const Expression &expression);
    ScriptValue call(const Expression &expression);
    ScriptValue unary(const Expression &expression);
    ScriptValue binary(const Expression &expression);
    std::size_t subscript(const Variable &array, const Expression &index);

    Environment &environment_;
    LibraryCalls *library_;
    VariableStore variables_;
    int quitStatus_ = 0;
};

} // namespace pelion::script
