/*
 * Implements typed values, the call arguments built from them and the wording of host errors. Each
 * Value factory sets the type tag together with the matching field, and the as... accessors check
 * that tag and throw on a mismatch instead of converting. An Arg either wraps a Value or names a
 * variable to pass by reference; the typed Arg factories all go through Arg::value.
 */
#include "pelion/hostkit/value.h"

#include <utility>

namespace pelion::hostkit {

Value Value::integer(std::int32_t value, std::uint16_t width)
{
    Value v;
    v.type_ = ValueType::Integer;
    v.integer_ = value;
    v.width_ = width;
    return v;
}

Value Value::logical(bool value)
{
    Value v;
    v.type_ = ValueType::Logical;
    v.logical_ = value;
    return v;
}

Value Value::text(std::string bytes)
{
    Value v;
    v.type_ = ValueType::Character;
    v.text_ = std::move(bytes);
    return v;
}

namespace {

[[noreturn]] void wrongType(ValueType wanted, ValueType actual)
{
    throw HostKitError("value is " + std::string(typeName(actual)) + ", not " +
                       std::string(typeName(wanted)));
}

} // namespace

std::int32_t Value::asInteger() const
{
    if (type_ != ValueType::Integer)
        wrongType(ValueType::Integer, type_);
    return integer_;
}

bool Value::asLogical() const
{
    if (type_ != ValueType::Logical)
        wrongType(ValueType::Logical, type_);
    return logical_;
}

// The reference points into this Value, so it must not be used after the Value is changed or
// destroyed.
const std::string &Value::asText() const
{
    if (type_ != ValueType::Character)
        wrongType(ValueType::Character, type_);
    return text_;
}

// Works for every type without throwing. None and an empty text both give an empty string, so a
// caller who must tell them apart has to look at the type.
std::string Value::toString() const
{
    switch (type_) {
    case ValueType::Integer:
        return std::to_string(integer_);
    case ValueType::Logical:
        return logical_ ? ".T." : ".F.";
    case ValueType::Character:
        return text_;
    case ValueType::None:
        break;
    }
    return {};
}

// The width of an integer takes no part: integer(5, 3) equals integer(5, 10). Two values of type
// None are equal.
bool operator==(const Value &a, const Value &b)
{
    if (a.type_ != b.type_)
        return false;
    switch (a.type_) {
    case ValueType::Integer:
        return a.integer_ == b.integer_;
    case ValueType::Logical:
        return a.logical_ == b.logical_;
    case ValueType::Character:
        return a.text_ == b.text_;
    case ValueType::None:
        break;
    }
    return true;
}

std::string_view typeName(ValueType type)
{
    switch (type) {
    case ValueType::Integer:
        return "integer";
    case ValueType::Logical:
        return "logical";
    case ValueType::Character:
        return "text";
    case ValueType::None:
        break;
    }
    return "none";
}

std::ostream &operator<<(std::ostream &out, const Value &value)
{
    out << typeName(value.type());
    if (value.isText()) {
        out << " \"";
        // Reading bytes as unsigned keeps those from 0x80 up positive, so both hex digits index
        // within the table. A line feed comes out as \x0A, and a quote as \x22, which keeps the
        // closing quote unambiguous.
        for (unsigned char c : value.asText()) {
            if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
                out << c;
            else {
                static const char hex[] = "0123456789ABCDEF";
                out << "\\x" << hex[c >> 4] << hex[c & 15];
            }
        }
        out << '"';
    } else if (!value.isNone()) {
        out << ' ' << value.toString();
    }
    return out;
}

Arg Arg::integer(std::int32_t value, std::uint16_t width)
{
    return Arg::value(Value::integer(value, width));
}

Arg Arg::logical(bool value) { return Arg::value(Value::logical(value)); }

Arg Arg::text(std::string bytes) { return Arg::value(Value::text(std::move(bytes))); }

Arg Arg::value(Value value)
{
    // The one check for None, so a wrapped argument has a real type.
    if (value.isNone())
        throw HostKitError("an argument needs a value");
    Arg a;
    a.value_ = std::move(value);
    return a;
}

Arg Arg::ref(std::string variable)
{
    Arg a;
    a.reference_ = true;
    a.variable_ = std::move(variable);
    return a;
}

Arg Arg::ref(std::string variable, std::uint16_t subscript)
{
    if (subscript == 0)
        throw HostKitError("array subscripts start at 1");
    // Delegates to the overload without a subscript, which marks the argument as a reference.
    Arg a = ref(std::move(variable));
    a.subscript_ = subscript;
    return a;
}

// Only a Raised error is worded from its number; other kinds use their text. Number 12 in function
// F reads "F: host error 12".
std::string HostError::message() const
{
    std::string what = kind == Kind::Raised ? "host error " + std::to_string(number) : text;
    return function.empty() ? what : function + ": " + what;
}

std::ostream &operator<<(std::ostream &out, const HostError &error)
{
    return out << error.message();
}

} // namespace pelion::hostkit
