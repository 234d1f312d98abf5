// Values of the host language as the host kit keeps them: the results of
// library functions, the contents of variables, and the arguments of calls.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pelion::hostkit {

// A fault of the host kit's caller or of the host itself (a library that
// cannot be loaded, an unknown function, a bad argument), as opposed to a
// host error raised by the library, which a call reports in its result.
class HostKitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ValueType { None, Integer, Logical, Character };

// A typed value: nothing (a function that returned no value, a variable
// that was never given one), an integer with its display width, a logical,
// or character data (bytes in code page 437, embedded zero bytes kept).
class Value {
public:
    Value() = default;
    static Value none() { return Value(); }
    static Value integer(std::int32_t value, std::uint16_t width = 10);
    static Value logical(bool value);
    static Value text(std::string bytes);

    ValueType type() const { return type_; }
    bool isNone() const { return type_ == ValueType::None; }
    bool isInteger() const { return type_ == ValueType::Integer; }
    bool isLogical() const { return type_ == ValueType::Logical; }
    bool isText() const { return type_ == ValueType::Character; }

    // The contents; each throws HostKitError when the value has another type.
    std::int32_t asInteger() const;
    bool asLogical() const;
    const std::string &asText() const;
    std::uint16_t width() const { return width_; }

    // As the host language prints it: decimal, .T./.F., the bytes, or "".
    std::string toString() const;

    // Same type and contents; the display width is not compared.
    friend bool operator==(const Value &a, const Value &b);

private:
    ValueType type_ = ValueType::None;
    std::int32_t integer_ = 0;
    bool logical_ = false;
    std::uint16_t width_ = 0;
    std::string text_;
};

// For test failure messages: "none", "integer 4", "logical .T.", "text \"...\"".
std::ostream &operator<<(std::ostream &out, const Value &value);
std::string_view typeName(ValueType type);

// An argument of a call: a value passed by value, or a variable of the host
// passed by reference (a whole variable or array, or one array element).
class Arg {
public:
    static Arg integer(std::int32_t value, std::uint16_t width = 10);
    static Arg logical(bool value);
    static Arg text(std::string bytes);
    static Arg value(Value value);
    // The variable is created, with no value, when it does not exist yet.
    static Arg ref(std::string variable);
    // Element `subscript` (from 1) of an array.
    static Arg ref(std::string variable, std::uint16_t subscript);

    bool isReference() const { return reference_; }
    const Value &byValue() const { return value_; }
    const std::string &variable() const { return variable_; }
    // 0 for a whole variable.
    std::uint16_t subscript() const { return subscript_; }

private:
    bool reference_ = false;
    Value value_;
    std::string variable_;
    std::uint16_t subscript_ = 0;
};

// A host error raised by the library during a call: an error number
// (HostRaiseError) or a text (HostUserError).
struct HostError {
    enum class Kind { Raised, User };
    Kind kind = Kind::Raised;
    std::int32_t number = 0; // Raised
    std::string text;        // User
    std::string function;    // the function that was running

    // "PLTERMEXIT: host error -12" or "PLLOADLIBRARY: Unable To Allocate Memory".
    std::string message() const;
    friend bool operator==(const HostError &, const HostError &) = default;
};
std::ostream &operator<<(std::ostream &out, const HostError &error);

// What a call gives back: the value the function returned through the
// host (none when it returned nothing), and the host error that ended it.
struct CallResult : Value {
    std::optional<HostError> error;

    bool failed() const { return error.has_value(); }
};

} // namespace pelion::hostkit
