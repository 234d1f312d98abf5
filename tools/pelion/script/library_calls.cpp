#include "library_calls.h"

#include <cmath>
#include <limits>
#include <optional>

namespace pelion::script {

namespace {

using hostkit::Value;

// What this host's error numbers mean; the library raises them negated.
std::string_view hostErrorText(int number)
{
    // Either sign selects the same text. A number not listed gives an empty view, on which
    // describe() adds nothing to the message.
    switch (number < 0 ? -number : number) {
    case hostkit::kErrorVariableNotFound:
        return "variable not found";
    case hostkit::kErrorBadSubscript:
        return "invalid subscript";
    case hostkit::kErrorNoMemory:
        return "not enough memory";
    default:
        return {};
    }
}

// Converts one argument and names it in errors, counted from 1. It holds the function by
// reference, so it must not outlive the call.
class Conversion {
public:
    Conversion(const hostkit::FunctionInfo &function, std::size_t argument, Position position)
        : function_(function), argument_(argument), position_(position)
    {
    }

    [[noreturn]] void fail(const std::string &what) const
    {
        throw ScriptError(ScriptError::Kind::Runtime, position_,
                          function_.name + ": argument " + std::to_string(argument_) + " " + what);
    }

    // A script value as the host holds it; Nil is the host's "no value".
    Value toHost(const ScriptValue &v) const
    {
        switch (v.type()) {
        case ScriptValue::Type::Number: {
            // The cut comes before the range check, so 2147483647.9 passes as 2147483647. The
            // check is a negated "inside the range" because NaN fails both comparisons and is thus
            // refused before the cast.
            const double n = std::trunc(v.asNumber());
            if (!(n >= std::numeric_limits<std::int32_t>::min() &&
                  n <= std::numeric_limits<std::int32_t>::max()))
                fail("is " + formatNumber(v.asNumber()) +
                     ", outside the integers the library takes");
            return Value::integer(static_cast<std::int32_t>(n));
        }
        case ScriptValue::Type::Text:
            return Value::text(v.asText());
        case ScriptValue::Type::Logical:
            return Value::logical(v.asLogical());
        case ScriptValue::Type::Date:
            fail("is a date, which the library does not take");
        case ScriptValue::Type::Nil:
            break;
        }
        return Value::none();
    }

private:
    const hostkit::FunctionInfo &function_;
    std::size_t argument_;
    Position position_;
};

ScriptValue fromHost(const Value &v)
{
    switch (v.type()) {
    case hostkit::ValueType::Integer:
        return ScriptValue::number(v.asInteger());
    case hostkit::ValueType::Logical:
        return ScriptValue::logical(v.asLogical());
    case hostkit::ValueType::Character:
        return ScriptValue::text(v.asText());
    case hostkit::ValueType::None:
        break;
    }
    return ScriptValue();
}

// A variable passed by reference: what was copied to the host, to tell
// afterwards what the library changed.
struct Passed {
    // Kept across the later declare() calls and the library call, so the store must not move its
    // variables meanwhile.
    Variable *variable;
    std::vector<Value> sent; // the scalar's value, or every element
};

} // namespace

ScriptValue LibraryCalls::call(const hostkit::FunctionInfo &function,
                               const std::vector<CallArgument> &arguments, VariableStore &variables,
                               Position position)
{
    std::vector<hostkit::Arg> args;
    std::vector<Passed> passed;
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const CallArgument &a = arguments[k];
        const Conversion convert(function, k + 1, a.position);
        if (a.reference.empty()) {
            if (a.value.isNil())
                convert.fail("has no value");
            args.push_back(hostkit::Arg::value(convert.toHost(a.value)));
            continue;
        }
        Variable &v = variables.declare(a.reference);
        Passed p{&v, {}};
        if (v.isArray) {
            host_.dimension(v.name, v.elements.size());
            for (std::size_t e = 0; e < v.elements.size(); ++e) {
                p.sent.push_back(convert.toHost(v.elements[e]));
                host_.variables().setElement(v.name, e + 1, p.sent.back());
            }
        } else {
            p.sent.push_back(convert.toHost(v.value));
            host_.setVariable(v.name, p.sent.back());
        }
        passed.push_back(std::move(p));
        args.push_back(hostkit::Arg::ref(v.name));
    }

    if (beforeCall_)
        beforeCall_(function, args);
    hostkit::CallResult result;
    try {
        result = host_.call(function, args);
    } catch (const hostkit::HostKitError &e) {
        throw ScriptError(ScriptError::Kind::Runtime, position, e.what());
    }
    if (afterCall_)
        afterCall_();

    // What the library stored goes back into the script's variables, also
    // when the call ended in a host error.
    for (Passed &p : passed) {
        const hostkit::Variable *held = host_.variables().find(p.variable->name);
        if (!held)
            continue;
        if (p.variable->isArray) {
            for (std::size_t e = 0; e < p.sent.size() && e < held->elements.size(); ++e)
                if (!(held->elements[e] == p.sent[e]))
                    p.variable->elements[e] = fromHost(held->elements[e]);
        } else if (!(held->value == p.sent.front())) {
            p.variable->value = fromHost(held->value);
        }
    }
    if (result.error)
        throw ScriptError(ScriptError::Kind::Host, position, describe(*result.error));
    return fromHost(result);
}

std::string describe(const hostkit::HostError &error)
{
    std::string out = error.message();
    if (error.kind == hostkit::HostError::Kind::Raised) {
        const std::string_view text = hostErrorText(error.number);
        if (!text.empty())
            out += " (" + std::string(text) + ")";
    }
    return out;
}

} // namespace pelion::script
