// The values of the script language and the variables that hold them.
//
// Numbers are real numbers, as in the host language; the library takes
// integers, so a number is made one (towards zero) when it is passed.
// Text is bytes in code page 437.  Dates are day numbers and print as
// MM/DD/YY.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pelion::script {

class ScriptValue {
public:
    enum class Type { Nil, Number, Text, Logical, Date };

    ScriptValue() = default;
    static ScriptValue number(double value);
    static ScriptValue text(std::string bytes);
    static ScriptValue logical(bool value);
    // Days since 1 January of the year 1 (that day is 1).
    static ScriptValue date(std::int32_t day);
    static ScriptValue date(int year, int month, int day);

    Type type() const { return type_; }
    bool isNil() const { return type_ == Type::Nil; }
    bool isNumber() const { return type_ == Type::Number; }
    bool isText() const { return type_ == Type::Text; }
    bool isLogical() const { return type_ == Type::Logical; }
    bool isDate() const { return type_ == Type::Date; }

    // The contents; only for a value of that type.
    double asNumber() const { return number_; }
    const std::string &asText() const { return text_; }
    bool asLogical() const { return logical_; }
    std::int32_t asDay() const { return day_; }

    // A date's year, month and day.
    struct Civil {
        int year;
        int month;
        int day;
    };
    Civil civil() const;

    // As "?" prints it: numbers without needless decimals, .T./.F., dates
    // as MM/DD/YY, nothing for Nil.
    std::string display() const;

    friend bool operator==(const ScriptValue &, const ScriptValue &) = default;

private:
    Type type_ = Type::Nil;
    double number_ = 0;
    std::string text_;
    bool logical_ = false;
    std::int32_t day_ = 0;
};

// "a number", "text", "a logical", "a date", "nothing": for messages.
std::string_view describe(ScriptValue::Type type);
// A number as the language prints it: "12", "-0.5", "3.25".
std::string formatNumber(double value);

// A memory variable: a scalar, or an array of elements from 1.
struct Variable {
    std::string name; // as first written
    bool isArray = false;
    ScriptValue value;
    std::vector<ScriptValue> elements;
};

// Variables by name, looked up without regard to case, in frames: the
// program's own, and one for each procedure running.  A procedure sees
// its own variables, then those its callers made (innermost first) except
// the ones they declared LOCAL, then the program's; what it makes goes
// when it returns.
class VariableStore {
public:
    VariableStore() : frames_(1) {}

    Variable *find(std::string_view name);
    const Variable *find(std::string_view name) const;
    // The variable seen under name, else a new one with no value in the
    // current frame.
    Variable &declare(std::string_view name);
    // A new variable of the current frame, hiding any of that name outside
    // it (PARAMETERS, and LOCAL when local: then not seen by the
    // procedures it calls).
    Variable &declareHere(std::string_view name, bool local);
    // Makes name an array of count elements: new elements are .F., those
    // an array had already keep their values.
    Variable &dimension(std::string_view name, std::size_t count);

    // A procedure's frame, begun when it is called and ended when it returns.
    void enterFrame() { frames_.emplace_back(); }
    void leaveFrame() { frames_.pop_back(); }
    std::size_t depth() const { return frames_.size(); }

private:
    struct Frame {
        std::map<std::string, Variable> variables; // by upper-case name
        std::set<std::string> local;               // names declared LOCAL
    };
    std::vector<Frame> frames_;
};

} // namespace pelion::script
