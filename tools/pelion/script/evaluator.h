// Runs programs of the script language.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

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

    // Runs the program's statements in order; variables, and the
    // procedures the program defines, stay from one run to the next.
    // Returns the status a QUIT gave (0 when it gave none), or nothing when
    // the program ran to its end.  Throws ScriptError (Runtime, Host).
    std::optional<int> run(const Program &program);

    // The script's arguments, which PARAMETERS outside a procedure reads
    // as text and PCOUNT() counts.
    void setArguments(const std::vector<std::string> &arguments);

    // The names of the procedures defined so far.
    std::vector<std::string> procedureNames() const;

    // Evaluates one expression.
    ScriptValue evaluate(const Expression &expression);

    VariableStore &variables() { return variables_; }

private:
    enum class Flow { Next, Exit, Loop, Quit, Return };

    // A procedure's call as it runs; the first is the script's own.
    struct Frame {
        std::vector<ScriptValue> arguments;
        std::vector<std::optional<Variable>> referenced; // per argument: the caller's variable given by @
        std::vector<std::string> parameters; // the names PARAMETERS gave the arguments
        Position call;
        std::string name;
        ScriptValue result;
    };

    Flow execute(const std::vector<Statement> &statements);
    Flow execute(const Statement &statement);
    void print(const Statement &statement);
    void assign(const Statement &statement);
    void dimension(const Statement &statement);
    bool condition(const Expression &expression, const char *statement);
    Flow loop(const Statement &statement);
    Flow doCase(const Statement &statement);
    void parameters(const Statement &statement);
    void help(const Statement &statement);
    std::shared_ptr<const Procedure> *findProcedure(std::string_view name);
    // Runs a procedure with the arguments (references among them); returns
    // what it returned.
    ScriptValue callProcedure(const Procedure &procedure, const std::vector<ExpressionPtr> &arguments,
                              Position at);

    ScriptValue variable(const Expression &expression);
    ScriptValue call(const Expression &expression);
    ScriptValue unary(const Expression &expression);
    ScriptValue binary(const Expression &expression);
    std::size_t subscript(const Variable &array, const Expression &index);

    Environment &environment_;
    LibraryCalls *library_;
    VariableStore variables_;
    std::vector<std::shared_ptr<const Procedure>> procedures_;
    std::vector<Frame> frames_{1};
    int quitStatus_ = 0;
};

} // namespace pelion::script
