/*
 * Runs a parsed program by walking its statements and expression trees directly. run() hands the
 * statements to execute(), which returns a Flow telling the enclosing list or loop whether to
 * carry on, leave, start over or quit. Statements get their values from evaluate(), which recurses
 * through variables, calls and operators. Assignments, arrays and library calls work on the same
 * variable store. Errors found here leave as ScriptError with the position of the expression or
 * statement at fault.
 */
#include "evaluator.h"

#include <cmath>

#include "builtins.h"

namespace pelion::script {

namespace {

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
    switch (a.type()) {
    case ScriptValue::Type::Number:
        return a.asNumber() < b.asNumber() ? -1 : a.asNumber() > b.asNumber() ? 1 : 0;
    case ScriptValue::Type::Date:
        return a.asDay() < b.asDay() ? -1 : a.asDay() > b.asDay() ? 1 : 0;
    case ScriptValue::Type::Text: {
        const int c = a.asText().compare(b.asText());
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    // Serves equality alone: compare() refuses the ordering operators on logicals.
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
    // This looks at no more of a than b is long, and takes what there is when a is shorter, so
    // "AB" = "ABC" fails without a length check. An empty right side equals any text.
    if (a.isText() && !exactly)
        return a.asText().compare(0, b.asText().size(), b.asText()) == 0;
    return order(a, b) == 0;
}

// Both sides must have the same type and a value; nothing is converted. NotEqual negates Equal and
// so follows its prefix rule: "ABC" and "AB" do not count as different. The ordering operators
// compare whole texts, so "ABC" > "AB" holds.
ScriptValue compare(const Expression &e, const ScriptValue &a, const ScriptValue &b)
{
    if (a.type() != b.type() || a.isNil())
        typeMismatch(e, a, b);
    const bool ordered = e.op != TokenKind::Equal && e.op != TokenKind::ExactlyEqual &&
                         e.op != TokenKind::NotEqual;
    if (ordered && a.isLogical())
        typeMismatch(e, a, b);
    switch (e.op) {
    case TokenKind::Equal:
        return ScriptValue::logical(equal(a, b, false));
    case TokenKind::ExactlyEqual:
        return ScriptValue::logical(equal(a, b, true));
    case TokenKind::NotEqual:
        return ScriptValue::logical(!equal(a, b, false));
    case TokenKind::Less:
        return ScriptValue::logical(order(a, b) < 0);
    case TokenKind::Greater:
        return ScriptValue::logical(order(a, b) > 0);
    case TokenKind::LessEqual:
        return ScriptValue::logical(order(a, b) <= 0);
    default:
        return ScriptValue::logical(order(a, b) >= 0);
    }
}

// A date moved by a number of days, cut towards zero; the date must stay
// within the years 1 to 9999.
ScriptValue shiftedDate(const Expression &e, std::int32_t day, double days)
{
    static const std::int32_t lastDay = ScriptValue::date(9999, 12, 31).asDay();
    // The sum is made in double, so a huge number of days cannot overflow the 32-bit day before
    // the range check; the cast must stay after it. From day 100, adding 2.9 gives day 102 and
    // subtracting 2.9 gives day 98.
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
    // Forms with texts and dates come first; whatever falls through must be two numbers. A date
    // and a number add either way round, but a number minus a date, or a date plus a date, ends as
    // a type mismatch.
    if (e.op == TokenKind::Plus) {
        if (ta == Type::Text && tb == Type::Text)
            return ScriptValue::text(a.asText() + b.asText());
        if (ta == Type::Date && tb == Type::Number)
            return shiftedDate(e, a.asDay(), b.asNumber());
        if (ta == Type::Number && tb == Type::Date)
            return shiftedDate(e, b.asDay(), a.asNumber());
    }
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
    default:
        // Slash is the operator left for default. The test also catches -0, which compares equal
        // to 0.
        if (y == 0)
            fail(e.position, "division by zero");
        return ScriptValue::number(x / y);
    }
}

} // namespace

std::optional<int> Interpreter::run(const Program &program)
{
    if (execute(program.statements) == Flow::Quit)
        return quitStatus_;
    return std::nullopt;
}

Interpreter::Flow Interpreter::execute(const std::vector<Statement> &statements)
{
    // The first flow other than Next ends the list and goes up unchanged, so an EXIT inside nested
    // IFs skips the rest of each list until a loop takes it.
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
        evaluate(*s.expressions[0]);
        break;
    case Statement::Kind::Assign:
        assign(s);
        break;
    case Statement::Kind::Dimension:
        dimension(s);
        break;
    case Statement::Kind::If:
        // The branch's flow is returned as it is, because an EXIT or LOOP inside an IF is meant
        // for the surrounding loop.
        return execute(condition(*s.expressions[0], "IF") ? s.body : s.otherwise);
    case Statement::Kind::While:
        while (condition(*s.expressions[0], "DO WHILE")) {
            // Next and Loop both lead back to the condition. Exit is used up here, so an outer
            // loop goes on, while Quit is passed up so that outer loops end too.
            const Flow flow = execute(s.body);
            if (flow == Flow::Exit)
                break;
            if (flow == Flow::Quit)
                return flow;
        }
        break;
    case Statement::Kind::Exit:
        return Flow::Exit;
    case Statement::Kind::Loop:
        return Flow::Loop;
    case Statement::Kind::Quit:
        // Set first, so that a plain QUIT gives 0 even when an earlier run ended with QUIT 3.
        quitStatus_ = 0;
        if (!s.expressions.empty()) {
            const ScriptValue status = evaluate(*s.expressions[0]);
            // The type is tested before asNumber() is used; NaN fails the comparison with trunc().
            if (!status.isNumber() || status.asNumber() != std::trunc(status.asNumber()) ||
                status.asNumber() < 0 || status.asNumber() > 255)
                fail(s.expressions[0]->position, "QUIT takes an exit status from 0 to 255");
            quitStatus_ = static_cast<int>(status.asNumber());
        }
        return Flow::Quit;
    }
    return Flow::Next;
}

bool Interpreter::condition(const Expression &e, const char *statement)
{
    const ScriptValue v = evaluate(e);
    if (!v.isLogical())
        fail(e.position, std::string(statement) + " needs a logical condition, not " +
                             std::string(describe(v.type())));
    return v.asLogical();
}

void Interpreter::print(const Statement &s)
{
    std::string text;
    // The text is built in full before anything is printed, so an error in a later expression
    // leaves no half-printed line.
    for (std::size_t k = 0; k < s.expressions.size(); ++k) {
        if (k > 0)
            text += ' ';
        text += evaluate(*s.expressions[k]).display();
    }
    environment_.print(text, s.kind == Statement::Kind::Print);
}

void Interpreter::assign(const Statement &s)
{
    // The value is worked out before the target is looked up or declared. A failing expression
    // therefore does not create the target, and x = x + 1 without an x reports the undefined
    // variable.
    ScriptValue value = evaluate(*s.expressions[0]);
    if (value.isNil())
        fail(s.expressions[0]->position, "the expression gives no value to assign");
    if (s.subscript) {
        Variable *array = variables_.find(s.target);
        if (!array || !array->isArray)
            fail(s.position, s.target + " is not an array: DIMENSION it first");
        // subscript() counts from 1, the vector from 0.
        array->elements[subscript(*array, *s.subscript) - 1] = std::move(value);
        return;
    }
    Variable &v = variables_.declare(s.target);
    if (v.isArray) // as in the host language: every element gets the value
        v.elements.assign(v.elements.size(), value);
    else
        v.value = std::move(value);
}

void Interpreter::dimension(const Statement &s)
{
    for (const Statement::Array &a : s.arrays) {
        // Arrays are handled one by one: a later size may use an array named earlier in the
        // statement, and the earlier ones stay dimensioned when a later size fails. A NaN size
        // gets past both bounds but fails the trunc() test.
        const ScriptValue size = evaluate(*a.size);
        if (!size.isNumber() || size.asNumber() < 1 || size.asNumber() > 65535 ||
            size.asNumber() != std::trunc(size.asNumber()))
            fail(a.size->position, "an array has 1 to 65535 elements");
        variables_.dimension(a.name, static_cast<std::size_t>(size.asNumber()));
    }
}

// Returns the subscript counted from 1, checked against the array's present size. With 10
// elements, 1 and 10 pass while 0, 11 and 2.5 fail; a fraction is refused, not cut.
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
        // call() handles references given to functions itself; one used as an array subscript, as
        // in a(@i), ends up here.
        break;
    }
    fail(e.position, "a reference (@" + e.name + ") can only be an argument of a function");
}

ScriptValue Interpreter::variable(const Expression &e)
{
    const Variable *v = variables_.find(e.name);
    if (!v)
        fail(e.position, "variable " + e.name + " is not defined");
    if (v->isArray) // an array's name alone stands for its first element
        return v->elements.front();
    // A variable can exist without a value, which is reported apart from an undefined name.
    if (v->value.isNil())
        fail(e.position, "variable " + e.name + " has no value");
    return v->value;
}

// The name is looked up as an array, then as a built-in, then in the library. An array therefore
// hides a function of the same name, and a built-in hides a library function; another order would
// change what scripts call.
ScriptValue Interpreter::call(const Expression &e)
{
    if (const Variable *array = variables_.find(e.name); array && array->isArray) {
        if (e.arguments.size() != 1)
            fail(e.position, "arrays have one dimension: " + e.name + "(i)");
        return array->elements[subscript(*array, *e.arguments[0]) - 1];
    }

    if (const Builtin *b = findBuiltin(e.name)) {
        // The count is checked before any argument is evaluated, so a call with the wrong count
        // has no side effects and run() finds its required arguments present.
        if (e.arguments.size() < b->minArguments || e.arguments.size() > b->maxArguments) {
            const std::string wanted =
                b->minArguments == b->maxArguments
                    ? std::to_string(b->minArguments)
                    : std::to_string(b->minArguments) + " to " + std::to_string(b->maxArguments);
            fail(e.position, std::string(b->name) + " takes " + wanted + " argument(s), " +
                                 std::to_string(e.arguments.size()) + " given");
        }
        std::vector<ScriptValue> values;
        for (const ExpressionPtr &a : e.arguments) {
            if (a->kind == Expression::Kind::Reference)
                fail(a->position, std::string(b->name) + " takes no reference (@" + a->name + ")");
            values.push_back(evaluate(*a));
        }
        // Built-ins know argument numbers, not script positions, so their errors are given one
        // here: argument 2 is e.arguments[1], and 0 stands for the call itself.
        try {
            return b->run(values, environment_);
        } catch (const BuiltinError &error) {
            fail(error.argument > 0 ? e.arguments[error.argument - 1]->position : e.position,
                 error.message);
        }
    }

    const hostkit::FunctionInfo *function = library_ ? library_->find(e.name) : nullptr;
    if (!function)
        fail(e.position, "no function " + e.name + (library_ ? "" : " (no library is loaded)"));
    std::vector<CallArgument> arguments;
    for (const ExpressionPtr &a : e.arguments) {
        CallArgument argument;
        argument.position = a->position;
        // A reference hands over the variable's name unevaluated, so a variable without a value
        // raises no error at this point. variables_ goes along with the call below.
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
    return e.op == TokenKind::Minus ? ScriptValue::number(-v.asNumber()) : v;
}

ScriptValue Interpreter::binary(const Expression &e)
{
    const ScriptValue left = evaluate(*e.left);
    if (e.op == TokenKind::And || e.op == TokenKind::Or) {
        if (!left.isLogical())
            fail(e.left->position, describe(e.op) + " needs logicals, not " +
                                       std::string(describe(left.type())));
        // The right side is evaluated only when it decides the result.
        if (left.asLogical() == (e.op == TokenKind::Or))
            return left;
        // Reached by .OR. with a false left side or .AND. with a true one; in both cases the right
        // side is the result. In .F. .AND. x, an undefined x raises no error because x is not
        // evaluated.
        const ScriptValue right = evaluate(*e.right);
        if (!right.isLogical())
            fail(e.right->position, describe(e.op) + " needs logicals, not " +
                                        std::string(describe(right.type())));
        return right;
    }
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
