/*
 * Runs a parsed script by walking its statements and expressions. run() registers the program's
 * procedures and executes its statements; each execute() returns a Flow that tells the enclosing
 * list, loop or procedure whether to go on or to leave. A call in an expression may be an array
 * element, a built-in function, a script procedure or a library function, tried in that order.
 * frames_ and variables_ form two stacks that callProcedure grows and shrinks together, with the
 * script's own frame at the front of frames_. Errors found here leave as a ScriptError with a
 * position in the script, and QUIT inside a procedure leaves as an exception that run() catches.
 */
#include "evaluator.h"

#include <algorithm>
#include <cmath>

#include "builtins.h"
#include "reference/key_codes.h"
#include "reference/names.h"
#include "reference/pages.h"
#include "reference/result_codes.h"

namespace pelion::script {

namespace {

// Being noreturn, this lets a function such as evaluate() end on a failure without a return value.
[[noreturn]] void fail(Position at, const std::string &message)
{
    throw ScriptError(ScriptError::Kind::Runtime, at, message);
}

[[noreturn]] void typeMismatch(const Expression &e, const ScriptValue &left, const ScriptValue &right)
{
    fail(e.position, describe(e.op) + " cannot combine " +
                         std::string(describe(left.type())) + " and " +
                         std::string(describe(right.type())));
}

// The three-way order of two values of one type; for text, bytes compare
// as unsigned and a shorter text that begins the longer one is smaller.
int order(const ScriptValue &a, const ScriptValue &b)
{
    // Both values must have the same type, since b is read by a's type; compare() sees to that
    // before it comes here. For logicals .F. sorts before .T., but compare() uses that only to
    // tell them equal or different.
    switch (a.type()) {
    case ScriptValue::Type::Number:
        return a.asNumber() < b.asNumber() ? -1 : a.asNumber() > b.asNumber() ? 1 : 0;
    case ScriptValue::Type::Date:
        return a.asDay() < b.asDay() ? -1 : a.asDay() > b.asDay() ? 1 : 0;
    case ScriptValue::Type::Text: {
        const int c = a.asText().compare(b.asText());
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    case ScriptValue::Type::Logical:
        return a.asLogical() == b.asLogical() ? 0 : a.asLogical() ? 1 : -1;
    case ScriptValue::Type::Nil:
        break;
    }
    return 0;
}

// "=" of the host language: text equals when it begins with the right
// side's text ("ABC" = "AB" holds, "AB" = "ABC" does not); "==" wants both
// the same.
bool equal(const ScriptValue &a, const ScriptValue &b, bool exactly)
{
    // Compares only as much of a as b is long. For "ABC" = "AB" that is "AB" against "AB"; for
    // "AB" = "ABC" the shorter "AB" meets "ABC" and differs. It follows that any text = "" holds,
    // while "" = "A" does not.
    if (a.isText() && !exactly)
        return a.asText().compare(0, b.asText().size(), b.asText()) == 0;
    return order(a, b) == 0;
}

ScriptValue compare(const Expression &e, const ScriptValue &a, const ScriptValue &b)
{
    // Two values without content are refused as well, so a comparison always has something to
    // compare.
    if (a.type() != b.type() || a.isNil())
        typeMismatch(e, a, b);
    // Logicals may be tested for equality but have no order for scripts, so the operators that
    // need one are refused for them.
    const bool ordered = e.op != TokenKind::Equal && e.op != TokenKind::ExactlyEqual &&
                         e.op != TokenKind::NotEqual;
    if (ordered && a.isLogical())
        typeMismatch(e, a, b);
    switch (e.op) {
    case TokenKind::Equal:
        return ScriptValue::logical(equal(a, b, false));
    case TokenKind::ExactlyEqual:
        return ScriptValue::logical(equal(a, b, true));
    // The exact opposite of "=", beginnings included: "ABC" and "AB" do not count as different
    // here.
    case TokenKind::NotEqual:
        return ScriptValue::logical(!equal(a, b, false));
    case TokenKind::Less:
        return ScriptValue::logical(order(a, b) < 0);
    case TokenKind::Greater:
        return ScriptValue::logical(order(a, b) > 0);
    case TokenKind::LessEqual:
        return ScriptValue::logical(order(a, b) <= 0);
    // Stands for greater-or-equal. binary() sends every operator here that is neither logical nor
    // arithmetic, so a new operator needs a case of its own or it would be taken for this one.
    default:
        return ScriptValue::logical(order(a, b) >= 0);
    }
}

// A date moved by a number of days, cut towards zero; the date must stay
// within the years 1 to 9999.
ScriptValue shiftedDate(const Expression &e, std::int32_t day, double days)
{
    // The day number of the last date allowed, worked out once at the first call.
    static const std::int32_t lastDay = ScriptValue::date(9999, 12, 31).asDay();
    // The sum is formed as a double, so a huge number of days cannot overflow the day's 32 bits
    // before the range is tested. Adding 1.9 moves one day on, and subtracting 1.9 moves one day
    // back.
    const double shifted = day + std::trunc(days);
    if (!(shifted >= 1 && shifted <= lastDay)) // also when days is not a number
        fail(e.position, "the date falls outside the years 1 to 9999");
    return ScriptValue::date(static_cast<std::int32_t>(shifted));
}

ScriptValue arithmetic(const Expression &e, const ScriptValue &a, const ScriptValue &b)
{
    using Type = ScriptValue::Type;
    const Type ta = a.type();
    const Type tb = b.type();
    // The pairs with texts and dates are settled before the test for two numbers below. A date and
    // a number may be added in either order, but a number minus a date matches no case and ends as
    // a type mismatch.
    if (e.op == TokenKind::Plus) {
        if (ta == Type::Text && tb == Type::Text)
            return ScriptValue::text(a.asText() + b.asText());
        if (ta == Type::Date && tb == Type::Number)
            return shiftedDate(e, a.asDay(), b.asNumber());
        if (ta == Type::Number && tb == Type::Date)
            return shiftedDate(e, b.asDay(), a.asNumber());
    }
    // Two dates give the days between them, negative when the left one is earlier.
    if (e.op == TokenKind::Minus && ta == Type::Date) {
        if (tb == Type::Date)
            return ScriptValue::number(a.asDay() - b.asDay());
        if (tb == Type::Number)
            return shiftedDate(e, a.asDay(), -b.asNumber());
    }
    if (ta != Type::Number || tb != Type::Number)
        typeMismatch(e, a, b);
    const double x = a.asNumber();
    const double y = b.asNumber();
    switch (e.op) {
    case TokenKind::Plus:
        return ScriptValue::number(x + y);
    case TokenKind::Minus:
        return ScriptValue::number(x - y);
    case TokenKind::Star:
        return ScriptValue::number(x * y);
    // This is division, the one operator left of the four that binary() sends here. Zero is
    // refused beforehand, as a double division would quietly give an infinity or no number.
    default:
        if (y == 0)
            fail(e.position, "division by zero");
        return ScriptValue::number(x / y);
    }
}

// The value of a result code's or a key's name, which scripts use as
// constants.
std::optional<double> constant(std::string_view name)
{
    // Result codes come before keys, so a name found in both tables would mean the result code.
    if (const reference::ResultCodeInfo *code = reference::findResultCode(name))
        return code->value;
    if (const reference::KeyCodeInfo *key = reference::findKeyCode(name))
        return key->code;
    return std::nullopt;
}

// How deep procedures may call each other before a script is stopped, well
// before the program's own stack would run out.
constexpr std::size_t kMaxCallDepth = 200;

// QUIT inside a procedure, which may run inside an expression: it unwinds
// to run().
struct QuitRequest {};

} // namespace

std::optional<int> Interpreter::run(const Program &program)
{
    // Procedures are registered before the first statement runs, so a script may call one that is
    // defined further down. They stay registered after the run, and a later program can call them
    // or replace one by defining the same name.
    for (const auto &procedure : program.procedures) {
        if (std::shared_ptr<const Procedure> *same = findProcedure(procedure->name))
            *same = procedure;
        else
            procedures_.push_back(procedure);
    }
    try {
        // QUIT arrives here in two ways: as a Flow from the script's own statements, or as a
        // QuitRequest from within a procedure. Both give the exit status.
        if (execute(program.statements) == Flow::Quit)
            return quitStatus_;
    } catch (const QuitRequest &) {
        return quitStatus_;
    }
    // No value means that the script ended without QUIT, by reaching its end or by a RETURN
    // outside procedures.
    return std::nullopt;
}

void Interpreter::setArguments(const std::vector<std::string> &arguments)
{
    // The front frame is the script's own, so PARAMETERS and PCOUNT outside procedures see these
    // texts. The old ones are cleared first, and each call replaces the whole list.
    frames_.front().arguments.clear();
    for (const std::string &argument : arguments)
        frames_.front().arguments.push_back(ScriptValue::text(argument));
    // referenced runs parallel to arguments; the empty entries mark each one as passed by value,
    // so parameters() takes the value itself.
    frames_.front().referenced.assign(arguments.size(), std::nullopt);
}

std::vector<std::string> Interpreter::procedureNames() const
{
    std::vector<std::string> names;
    for (const auto &procedure : procedures_)
        names.push_back(procedure->name);
    return names;
}

// Returns the place in procedures_ and not the procedure, so that run() can put a new definition
// there. The pointer does not survive an addition to the list.
std::shared_ptr<const Procedure> *Interpreter::findProcedure(std::string_view name)
{
    for (auto &procedure : procedures_)
        if (reference::sameName(procedure->name, name))
            return &procedure;
    return nullptr;
}

Interpreter::Flow Interpreter::execute(const std::vector<Statement> &statements)
{
    // The first result other than Next stops the list and is handed up unchanged, so an EXIT deep
    // inside nested IFs still reaches its loop.
    for (const Statement &s : statements) {
        const Flow flow = execute(s);
        if (flow != Flow::Next)
            return flow;
    }
    return Flow::Next;
}

Interpreter::Flow Interpreter::execute(const Statement &s)
{
    switch (s.kind) {
    case Statement::Kind::Print:
    case Statement::Kind::PrintSameLine:
        print(s);
        break;
    case Statement::Kind::Evaluate:
        // The value is dropped; the statement is there for what evaluating it does, such as a
        // call.
        evaluate(*s.expressions[0]);
        break;
    case Statement::Kind::Assign:
        assign(s);
        break;
    case Statement::Kind::Dimension:
        dimension(s);
        break;
    case Statement::Kind::If:
        // Returns the Flow of the chosen branch, since an EXIT, LOOP, RETURN or QUIT in it
        // concerns the statements around the IF.
        return execute(condition(*s.expressions[0], "IF") ? s.body : s.otherwise);
    case Statement::Kind::While:
        while (condition(*s.expressions[0], "DO WHILE")) {
            // EXIT is used up here and ends this loop alone. LOOP needs no case, because it has
            // already cut the body short and the condition is tested next. RETURN and QUIT go
            // further up.
            const Flow flow = execute(s.body);
            if (flow == Flow::Exit)
                break;
            if (flow == Flow::Quit || flow == Flow::Return)
                return flow;
        }
        break;
    case Statement::Kind::For:
        return loop(s);
    case Statement::Kind::Case:
        return doCase(s);
    case Statement::Kind::Call: {
        // This statement looks among the script's procedures only, so it reaches one even if a
        // built-in function has the same name, which call() would prefer.
        const std::shared_ptr<const Procedure> *procedure = findProcedure(s.target);
        if (!procedure)
            fail(s.position, "no procedure " + s.target);
        callProcedure(**procedure, s.expressions, s.position);
        break;
    }
    case Statement::Kind::Return:
        // The value waits in the frame until callProcedure() takes it out; the Flow only says that
        // the procedure is over.
        frames_.back().result = s.expressions.empty() ? ScriptValue() : evaluate(*s.expressions[0]);
        return Flow::Return;
    case Statement::Kind::Parameters:
        parameters(s);
        break;
    case Statement::Kind::Local:
        for (const std::string &name : s.names)
            variables_.declareHere(name, true).value = ScriptValue::logical(false);
        break;
    case Statement::Kind::Help:
        help(s);
        break;
    case Statement::Kind::Exit:
        return Flow::Exit;
    case Statement::Kind::Loop:
        return Flow::Loop;
    case Statement::Kind::Quit:
        // QUIT without an expression means status 0. The member carries the status to run() on
        // both ways out.
        quitStatus_ = 0;
        if (!s.expressions.empty()) {
            const ScriptValue status = evaluate(*s.expressions[0]);
            // Rejects fractions and values outside 0 to 255 before the cast to int, so QUIT 2.5
            // and QUIT 256 are errors and are not cut to fit.
            if (!status.isNumber() || status.asNumber() != std::trunc(status.asNumber()) ||
                status.asNumber() < 0 || status.asNumber() > 255)
                fail(s.expressions[0]->position, "QUIT takes an exit status from 0 to 255");
            quitStatus_ = static_cast<int>(status.asNumber());
        }
        return Flow::Quit;
    }
    return Flow::Next;
}

// FOR: the bounds and the step are taken once; the variable goes from the
// start by the step while it has not passed the end.
Interpreter::Flow Interpreter::loop(const Statement &s)
{
    // The order matches the statement's expressions: start, end and, when given, step. Without a
    // STEP the third bound keeps its initial 1.
    const char *const what[] = {"FOR's start", "TO", "STEP"};
    double bounds[3] = {0, 0, 1};
    for (std::size_t k = 0; k < s.expressions.size(); ++k) {
        const ScriptValue v = evaluate(*s.expressions[k]);
        if (!v.isNumber())
            fail(s.expressions[k]->position,
                 std::string(what[k]) + " needs a number, not " + std::string(describe(v.type())));
        bounds[k] = v.asNumber();
    }
    const double step = bounds[2];
    // step can be 0 only if the script gave it, because the default is 1, so expressions[2] exists
    // here.
    if (step == 0)
        fail(s.expressions[2]->position, "STEP must not be 0");
    if (constant(s.target))
        fail(s.position, s.target + " is the name of a constant and cannot be assigned");
    // The counter gets the start value before the first test, so it is set even if the body never
    // runs: FOR from 5 to 1 by 1 leaves 5.
    variables_.declare(s.target).value = ScriptValue::number(bounds[0]);
    for (;;) {
        // The counter is looked up afresh on each pass, since the body may have made it an array
        // or given it another type, and no pointer is held while the body runs.
        const Variable *counter = variables_.find(s.target);
        if (!counter || counter->isArray || !counter->value.isNumber())
            fail(s.position, "FOR needs " + s.target + " to stay a number");
        const double at = counter->value.asNumber();
        // The sign of the step decides which side counts as past the end. From 1 to 3 the body
        // sees 1, 2 and 3, and the counter ends at 4; from 5 to 1 by -2 it sees 5, 3 and 1, and
        // the counter ends at -1.
        if (step > 0 ? at > bounds[1] : at < bounds[1])
            break;
        const Flow flow = execute(s.body);
        if (flow == Flow::Exit)
            break;
        if (flow == Flow::Quit || flow == Flow::Return)
            return flow;
        // LOOP and the normal end of the body both arrive here. The step is added to what the body
        // left in the counter, so a body that changes it changes the number of passes.
        Variable &next = variables_.declare(s.target);
        if (!next.value.isNumber())
            fail(s.position, "FOR needs " + s.target + " to stay a number");
        next.value = ScriptValue::number(next.value.asNumber() + step);
    }
    return Flow::Next;
}

// DO CASE: the first CASE whose condition holds, else OTHERWISE.
Interpreter::Flow Interpreter::doCase(const Statement &s)
{
    // Conditions after the first that holds are not evaluated, so a call in one of them does not
    // run.
    for (const Statement::Branch &branch : s.branches)
        if (condition(*branch.condition, "CASE"))
            return execute(branch.body);
    return execute(s.otherwise);
}

// PARAMETERS a, b: the call's arguments as variables of the procedure; a
// name without an argument gets .F.
void Interpreter::parameters(const Statement &s)
{
    Frame &frame = frames_.back();
    // Too many arguments are an error for a procedure, reported where it was called. The script's
    // own frame is let off, so surplus arguments given to the script do not stop it; PCOUNT still
    // counts them.
    if (frames_.size() > 1 && frame.arguments.size() > s.names.size())
        fail(frame.call, frame.name + " takes " + std::to_string(s.names.size()) + " argument(s), " +
                             std::to_string(frame.arguments.size()) + " given");
    // callProcedure() needs these names at the end to find the variables whose values go back to
    // the caller.
    frame.parameters = s.names;
    for (std::size_t k = 0; k < s.names.size(); ++k) {
        Variable &v = variables_.declareHere(s.names[k], false);
        if (k < frame.referenced.size() && frame.referenced[k]) {
            // By reference: the caller's whole variable, an array too.
            v.isArray = frame.referenced[k]->isArray;
            v.value = frame.referenced[k]->value;
            v.elements = frame.referenced[k]->elements;
        } else {
            // Passed by value, or not passed at all. With PARAMETERS a, b and one argument, a gets
            // that argument and b gets .F.
            v.value = k < frame.arguments.size() ? frame.arguments[k] : ScriptValue::logical(false);
        }
    }
}

void Interpreter::help(const Statement &s)
{
    // Keeps the layout at 20 columns or more, however narrow the environment says it is.
    const int width = std::max(environment_.width(), 20);
    std::string text;
    if (s.target.empty()) {
        text = reference::helpIndex(width);
    } else if (const std::optional<std::string> topic = reference::helpTopic(s.target, width)) {
        text = *topic;
    } else {
        fail(s.position, "the reference has no function, result code or key called " + s.target);
    }
    // print() starts a line of its own for the text, so the line break that ends the page is taken
    // off.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    environment_.print(text, true);
}

ScriptValue Interpreter::callProcedure(const Procedure &procedure, const std::vector<ExpressionPtr> &arguments,
                                       Position at)
{
    // Tested before the arguments are evaluated and before either stack grows, so there is nothing
    // to undo on failure.
    if (frames_.size() >= kMaxCallDepth)
        fail(at, "procedures call each other too deep (" + std::to_string(kMaxCallDepth) + " calls)");
    Frame frame;
    frame.call = at;
    frame.name = procedure.name;
    // The arguments are worked out before the new frame is entered, so their names mean the
    // caller's variables.
    for (const ExpressionPtr &a : arguments) {
        if (a->kind == Expression::Kind::Reference) {
            const Variable *v = variables_.find(a->name);
            if (!v)
                fail(a->position, "variable " + a->name + " is not defined");
            // A reference fills both lists, so that they stay parallel and PCOUNT counts it too.
            // For an array the first element stands in as its value.
            frame.arguments.push_back(v->isArray ? v->elements.front() : v->value);
            // Holds a copy of the whole variable. The procedure works on that copy, and the
            // caller's variable changes only after the procedure has ended.
            frame.referenced.emplace_back(*v);
        } else {
            frame.arguments.push_back(evaluate(*a));
            frame.referenced.emplace_back();
        }
    }
    // From here on both stacks are one level deeper, and each way out must call leave() exactly
    // once.
    frames_.push_back(std::move(frame));
    variables_.enterFrame();
    const auto leave = [this] {
        variables_.leaveFrame();
        frames_.pop_back();
    };
    Flow flow = Flow::Next;
    try {
        flow = execute(procedure.body);
    } catch (...) {
        // Errors and a QuitRequest from a deeper procedure both pass through here. Unwinding both
        // stacks first leaves them level with each other again when run() is used once more.
        leave();
        throw;
    }
    // What the procedure left in the parameters passed by reference goes
    // back into the caller's variables.
    const Frame &done = frames_.back();
    // The values are collected before leave(), which ends the parameters' life, and written after
    // it, when the names mean the caller's variables again. If a procedure with PARAMETERS a is
    // called with @x and sets a to 5, then a is read here and x becomes 5 below.
    std::vector<std::pair<std::string, Variable>> results;
    // Only arguments that PARAMETERS gave a name can go back; a procedure that never ran
    // PARAMETERS changes nothing of the caller's this way.
    for (std::size_t k = 0; k < done.referenced.size() && k < done.parameters.size(); ++k)
        if (done.referenced[k])
            if (const Variable *v = variables_.find(done.parameters[k]))
                results.emplace_back(arguments[k]->name, *v);
    // Copied, because leave() removes the frame that done refers to.
    const ScriptValue result = done.result;
    leave();
    // A procedure's result is a value and has no room for a Flow, so QUIT goes on as an exception.
    // Parameters passed by reference are not written back in this case.
    if (flow == Flow::Quit)
        throw QuitRequest{};
    // Written in the order of the arguments, so if one variable was passed twice, the later
    // parameter's value stays.
    for (const auto &[name, value] : results) {
        Variable &target = variables_.declare(name);
        target.isArray = value.isArray;
        target.value = value.value;
        target.elements = value.elements;
    }
    return result;
}

bool Interpreter::condition(const Expression &e, const char *statement)
{
    // Numbers and texts are not taken as true or false; a value that is not logical is an error
    // naming the statement that needed it.
    const ScriptValue v = evaluate(e);
    if (!v.isLogical())
        fail(e.position, std::string(statement) + " needs a logical condition, not " +
                             std::string(describe(v.type())));
    return v.asLogical();
}

void Interpreter::print(const Statement &s)
{
    // The line is put together in full before anything is printed, so an error in the third
    // expression leaves no half line behind. Without expressions the text is empty, which for "?"
    // still begins a new line.
    std::string text;
    for (std::size_t k = 0; k < s.expressions.size(); ++k) {
        if (k > 0)
            text += ' ';
        text += evaluate(*s.expressions[k]).display();
    }
    environment_.print(text, s.kind == Statement::Kind::Print);
}

void Interpreter::assign(const Statement &s)
{
    // The value comes first and the target is looked up afterwards, because evaluating may call a
    // procedure that creates or changes variables.
    ScriptValue value = evaluate(*s.expressions[0]);
    if (value.isNil())
        fail(s.expressions[0]->position, "the expression gives no value to assign");
    if (s.subscript) {
        Variable *array = variables_.find(s.target);
        if (!array || !array->isArray)
            fail(s.position, s.target + " is not an array: DIMENSION it first");
        array->elements[subscript(*array, *s.subscript) - 1] = std::move(value);
        return;
    }
    // A constant's name is refused only while no variable bears it. PARAMETERS and LOCAL do not
    // make this test, so a variable they made under such a name can be assigned, and variable()
    // then finds it before the constant.
    if (constant(s.target) && !variables_.find(s.target))
        fail(s.position, s.target + " is the name of a constant and cannot be assigned");
    Variable &v = variables_.declare(s.target);
    if (v.isArray) // as in the host language: every element gets the value
        v.elements.assign(v.elements.size(), value);
    else
        v.value = std::move(value);
}

void Interpreter::dimension(const Statement &s)
{
    for (const Statement::Array &a : s.arrays) {
        const ScriptValue size = evaluate(*a.size);
        // The range is tested before the cast to size_t, and a fraction is refused rather than
        // cut.
        if (!size.isNumber() || size.asNumber() < 1 || size.asNumber() > 65535 ||
            size.asNumber() != std::trunc(size.asNumber()))
            fail(a.size->position, "an array has 1 to 65535 elements");
        // Each array is made before the next size is evaluated, so a later size may use an array
        // named earlier in the same statement.
        variables_.dimension(a.name, static_cast<std::size_t>(size.asNumber()));
    }
}

// Checks and returns a subscript counted from 1; callers subtract 1 to index elements. With three
// elements 1 and 3 pass, while 0, 4 and 2.5 are errors that name the array and its range.
std::size_t Interpreter::subscript(const Variable &array, const Expression &index)
{
    const ScriptValue v = evaluate(index);
    if (!v.isNumber())
        fail(index.position, "a subscript must be a number, not " + std::string(describe(v.type())));
    const double n = v.asNumber();
    if (n != std::trunc(n) || n < 1 || n > static_cast<double>(array.elements.size()))
        fail(index.position, "subscript " + formatNumber(n) + " is outside " + array.name + "(1 to " +
                                 std::to_string(array.elements.size()) + ")");
    return static_cast<std::size_t>(n);
}

ScriptValue Interpreter::evaluate(const Expression &e)
{
    // References return no value. The calls pick them out of their argument lists before
    // evaluating, so one that gets here stands where it is not allowed and falls through to the
    // error.
    switch (e.kind) {
    case Expression::Kind::Literal:
        return e.value;
    case Expression::Kind::Variable:
        return variable(e);
    case Expression::Kind::Call:
        return call(e);
    case Expression::Kind::Unary:
        return unary(e);
    case Expression::Kind::Binary:
        return binary(e);
    case Expression::Kind::Reference:
        break;
    }
    fail(e.position, "a reference (@" + e.name + ") can only be an argument of a function");
}

ScriptValue Interpreter::variable(const Expression &e)
{
    // Variables come before constants, so a variable hides a result code or key of the same name.
    // If there is none, PLCTIMEDOUT gives -492.
    const Variable *v = variables_.find(e.name);
    if (!v) {
        if (const std::optional<double> value = constant(e.name))
            return ScriptValue::number(*value);
        fail(e.position, "variable " + e.name + " is not defined");
    }
    if (v->isArray) // an array's name alone stands for its first element
        return v->elements.front();
    // A variable can exist without a value; reading it is reported here, where the position is
    // known, instead of passing the empty value on.
    if (v->value.isNil())
        fail(e.position, "variable " + e.name + " has no value");
    return v->value;
}

ScriptValue Interpreter::call(const Expression &e)
{
    // An element is written like a call, so arrays are tried first. A variable that is no array
    // does not get in the way: one named LEFT leaves the function LEFT() usable.
    if (const Variable *array = variables_.find(e.name); array && array->isArray) {
        if (e.arguments.size() != 1)
            fail(e.position, "arrays have one dimension: " + e.name + "(i)");
        return array->elements[subscript(*array, *e.arguments[0]) - 1];
    }

    if (const Builtin *b = findBuiltin(e.name)) {
        // The count is tested before any argument is evaluated, and the built-in functions depend
        // on it, as they read their required arguments without looking.
        if (e.arguments.size() < b->minArguments || e.arguments.size() > b->maxArguments) {
            const std::string wanted =
                b->minArguments == b->maxArguments
                    ? std::to_string(b->minArguments)
                    : std::to_string(b->minArguments) + " to " + std::to_string(b->maxArguments);
            fail(e.position, std::string(b->name) + " takes " + wanted + " argument(s), " +
                                 std::to_string(e.arguments.size()) + " given");
        }
        // Evaluated from left to right. Built-in functions get plain values and no access to
        // variables, hence the refusal of references.
        std::vector<ScriptValue> values;
        for (const ExpressionPtr &a : e.arguments) {
            if (a->kind == Expression::Kind::Reference)
                fail(a->position, std::string(b->name) + " takes no reference (@" + a->name + ")");
            values.push_back(evaluate(*a));
        }
        BuiltinContext context{environment_, frames_.back().arguments.size()};
        try {
            return b->run(values, context);
        } catch (const BuiltinError &error) {
            // Turns the argument's number, counted from 1, into its position in the script, so
            // that for LEFT("AB", -1) the error points at the -1. Number 0 means the call as a
            // whole.
            fail(error.argument > 0 ? e.arguments[error.argument - 1]->position : e.position,
                 error.message);
        }
    }

    if (const std::shared_ptr<const Procedure> *procedure = findProcedure(e.name))
        return callProcedure(**procedure, e.arguments, e.position);

    // The library comes last, so script procedures and built-in functions hide its functions.
    // Without a library the message says so, to tell that apart from a mistyped name.
    const hostkit::FunctionInfo *function = library_ ? library_->find(e.name) : nullptr;
    if (!function)
        fail(e.position, "no function " + e.name + (library_ ? "" : " (no library is loaded)"));
    std::vector<CallArgument> arguments;
    for (const ExpressionPtr &a : e.arguments) {
        // A reference is passed on by its name, and the variables go along with the call, so the
        // name can be looked up there. Other arguments are evaluated here.
        CallArgument argument;
        argument.position = a->position;
        if (a->kind == Expression::Kind::Reference)
            argument.reference = a->name;
        else
            argument.value = evaluate(*a);
        arguments.push_back(std::move(argument));
    }
    return library_->call(*function, arguments, variables_, e.position);
}

ScriptValue Interpreter::unary(const Expression &e)
{
    const ScriptValue v = evaluate(*e.left);
    if (e.op == TokenKind::Not) {
        if (!v.isLogical())
            fail(e.position, "'.NOT.' needs a logical, not " + std::string(describe(v.type())));
        return ScriptValue::logical(!v.asLogical());
    }
    if (!v.isNumber())
        fail(e.position, describe(e.op) + " needs a number, not " +
                             std::string(describe(v.type())));
    // Past the checks the operator is a sign: minus negates and plus returns the number as it is.
    return e.op == TokenKind::Minus ? ScriptValue::number(-v.asNumber()) : v;
}

ScriptValue Interpreter::binary(const Expression &e)
{
    const ScriptValue left = evaluate(*e.left);
    // Both operators are handled before the right side is touched. With .F. on the left .AND. is
    // settled, and with .T. on the left .OR. is; the right side is then neither evaluated nor
    // checked for its type.
    if (e.op == TokenKind::And || e.op == TokenKind::Or) {
        if (!left.isLogical())
            fail(e.left->position, describe(e.op) + " needs logicals, not " +
                                       std::string(describe(left.type())));
        // The right side is evaluated only when it decides the result.
        if (left.asLogical() == (e.op == TokenKind::Or))
            return left;
        // Here the left side has left the question open, so the result is simply the right side:
        // .T. .AND. x is x, and .F. .OR. x is x.
        const ScriptValue right = evaluate(*e.right);
        if (!right.isLogical())
            fail(e.right->position, describe(e.op) + " needs logicals, not " +
                                        std::string(describe(right.type())));
        return right;
    }
    // For the other operators both sides are evaluated, the left one first, which matters when
    // they call procedures that change variables.
    const ScriptValue right = evaluate(*e.right);
    switch (e.op) {
    case TokenKind::Plus:
    case TokenKind::Minus:
    case TokenKind::Star:
    case TokenKind::Slash:
        return arithmetic(e, left, right);
    default:
        return compare(e, left, right);
    }
}

} // namespace pelion::script
