// Fuzzes the pelion program's script language with program texts: the
// lexer, the expression and statement parsers, the evaluator and its
// built-in functions, and the messages that point into the text.
//
// A program runs without a library, so it reaches no port and no file
// (FILE() only looks whether one exists).  What a program could spend is
// bounded without changing how it runs: every loop and procedure body starts with a call
// of INKEY(), whose answer (no key) the fuzz environment gives only for
// a limited number of turns, and the run's allocations have a budget.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "pelion/platform/clock.h"
#include "script/evaluator.h"
#include "script/statements.h"
#include "support/allocation_budget.h"

namespace {

using namespace pelion::script;

constexpr int kTurns = 5000;
constexpr std::size_t kAllocationBudget = 16u << 20;

// Ends a run that used up its turns.
struct OutOfTurns {};

class FuzzEnvironment final : public Environment {
public:
    void print(std::string_view, bool) override {}
    int readKey(double) override {
        if (++turns_ > kTurns) throw OutOfTurns{};
        return 0;
    }

private:
    int turns_ = 0;
};

// A statement that calls INKEY() and drops its value.
Statement TurnCall(Position at) {
    auto call = std::make_unique<Expression>();
    call->kind = Expression::Kind::Call;
    call->position = at;
    call->name = "INKEY";
    Statement s;
    s.kind = Statement::Kind::Evaluate;
    s.position = at;
    s.expressions.push_back(std::move(call));
    return s;
}

// Makes every loop body of the statements begin with a turn.
void CountTurns(std::vector<Statement> &statements) {
    for (Statement &s : statements) {
        CountTurns(s.body);
        CountTurns(s.otherwise);
        for (Statement::Branch &branch : s.branches) CountTurns(branch.body);
        if (s.kind == Statement::Kind::While || s.kind == Statement::Kind::For)
            s.body.insert(s.body.begin(), TurnCall(s.position));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const bool clock = (pelion::platform::SetTestClock(true, 100000, {12, 0, 0, 0}), true);
    (void)clock;
    const Source source = Source::fromText("fuzz", std::string_view(reinterpret_cast<const char *>(data), size));
    try {
        pelion::fuzz::AllocationBudget budget(kAllocationBudget);
        try {
            Program program = parseProgram(source);
            CountTurns(program.statements);
            // A procedure's body is a turn too, as procedures may call each other without end.
            for (const auto &procedure : program.procedures) {
                CountTurns(procedure->body);
                procedure->body.insert(procedure->body.begin(), TurnCall(procedure->position));
            }
            FuzzEnvironment environment;
            Interpreter interpreter(environment, nullptr);
            interpreter.run(program);
        } catch (const ScriptError &error) {
            // The message points into the text.
            (void)describe(error, source);
        } catch (const OutOfTurns &) {
        }
    } catch (const std::bad_alloc &) {
    }
    return 0;
}
