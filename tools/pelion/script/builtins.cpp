/*
 * Implements the script's built-in functions behind one constant table. A caller finds an entry
 * with findBuiltin(), checks the argument count against the entry's limits and then calls its run
 * pointer. Functions with arguments read them through Checked, which throws BuiltinError with the
 * argument's number when a type or range is wrong. No state is kept between calls; keys come
 * through the Environment passed in.
 */
#include "builtins.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "pelion/platform/clock.h"

namespace pelion::script {

namespace {

using Arguments = std::vector<ScriptValue>;

// The checks every function makes of its arguments, with messages that
// name the function and the argument.
class Checked {
public:
    // Keeps a view and a reference, not copies, so a Checked must not outlive the call's
    // arguments. What text() returns points into those arguments and stays valid after a temporary
    // Checked is gone.
    Checked(std::string_view function, const Arguments &arguments)
        : function_(function), arguments_(arguments)
    {
    }

    // k counts from 1. Ask this before reading an optional argument, because of() takes it that
    // argument k is there.
    bool given(std::size_t k) const { return k <= arguments_.size(); }

    double number(std::size_t k) const { return of(k, ScriptValue::Type::Number).asNumber(); }
    const std::string &text(std::size_t k) const { return of(k, ScriptValue::Type::Text).asText(); }

    // A whole number within [low, high].
    long whole(std::size_t k, long low, long high) const
    {
        const double n = number(k);
        // The comparison with trunc() also refuses NaN, so the cast below gets a whole number
        // within the bounds.
        if (n != std::trunc(n) || n < low || n > high)
            fail(k, "must be a whole number from " + std::to_string(low) + " to " +
                        std::to_string(high) + ", not " + formatNumber(n));
        return static_cast<long>(n);
    }

    [[noreturn]] void fail(std::size_t k, const std::string &what) const
    {
        throw BuiltinError{k, std::string(function_) + ": argument " + std::to_string(k) + " " + what};
    }

private:
    const ScriptValue &of(std::size_t k, ScriptValue::Type type) const
    {
        const ScriptValue &v = arguments_[k - 1];
        if (v.type() != type)
            fail(k, "must be " + std::string(describe(type)) + ", not " +
                        std::string(describe(v.type())));
        return v;
    }

    std::string_view function_;
    const Arguments &arguments_;
};

// Bytes from 0x80 up pass unchanged, so map sees ASCII alone and text in other encodings keeps its
// high bytes.
std::string mapBytes(std::string text, int (*map)(int))
{
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x80)
            c = static_cast<char>(map(static_cast<unsigned char>(c)));
    return text;
}

std::string trimLeft(const std::string &text)
{
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string trimRight(const std::string &text)
{
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

// n rounded to decimals places, halves away from zero.
double roundTo(double n, int decimals)
{
    // With n = 2.5 and no decimals the scale is 1 and the result 3; printf alone may print that
    // tie as 2.
    const double scale = std::pow(10.0, decimals);
    return std::round(n * scale) / scale;
}

ScriptValue chr(const Arguments &a, Environment &)
{
    Checked c("CHR", a);
    return ScriptValue::text(std::string(1, static_cast<char>(c.whole(1, 0, 255))));
}

ScriptValue asc(const Arguments &a, Environment &)
{
    const std::string &t = Checked("ASC", a).text(1);
    // The cast keeps codes above 127 positive where char is signed: byte 0xE4 gives 228.
    return ScriptValue::number(t.empty() ? 0 : static_cast<unsigned char>(t[0]));
}

ScriptValue len(const Arguments &a, Environment &)
{
    return ScriptValue::number(static_cast<double>(Checked("LEN", a).text(1).size()));
}

// STR(n [, length [, decimals]]): right-aligned in length (10) characters
// with decimals (0) places; fewer places when the number needs the room,
// asterisks when even the whole part does not fit.
ScriptValue str(const Arguments &a, Environment &)
{
    Checked c("STR", a);
    const double n = c.number(1);
    const int length = c.given(2) ? static_cast<int>(c.whole(2, 1, 255)) : 10;
    int decimals = c.given(3) ? static_cast<int>(c.whole(3, 0, 18)) : 0;
    // Each pass rounds n afresh with one decimal fewer until the text fits. STR(123.456, 6, 3)
    // first gives 123.456, seven characters, then 123.46, which fits; STR(1234, 3) has no decimals
    // to give up and becomes ***.
    for (;; --decimals) {
        // Holds the longest double: 309 digits, a sign, a point and 18 decimals make 329
        // characters.
        char out[400];
        double rounded = roundTo(n, decimals);
        if (rounded == 0)
            rounded = 0; // no "-0"
        std::snprintf(out, sizeof out, "%*.*f", length, decimals, rounded);
        const std::string text = out;
        if (static_cast<int>(text.size()) <= length)
            return ScriptValue::text(text);
        if (decimals == 0)
            return ScriptValue::text(std::string(length, '*'));
    }
}

// VAL(text): the number at the start of text after blanks, 0 when none.
ScriptValue val(const Arguments &a, Environment &)
{
    const std::string &t = Checked("VAL", a).text(1);
    std::size_t at = t.find_first_not_of(' ');
    if (at == std::string::npos)
        return ScriptValue::number(0);
    // Collected by hand so that strtod gets no exponent, hex prefix or word such as inf. "1e5"
    // gives 1, "1.2.3" gives 1.2, and a lone "-" gives 0 because no digit was seen.
    std::string number;
    if (t[at] == '-' || t[at] == '+')
        number += t[at++];
    bool digits = false;
    bool point = false;
    for (; at < t.size(); ++at) {
        if (std::isdigit(static_cast<unsigned char>(t[at]))) {
            digits = true;
        } else if (t[at] == '.' && !point) {
            point = true;
        } else {
            break;
        }
        number += t[at];
    }
    return ScriptValue::number(digits ? std::strtod(number.c_str(), nullptr) : 0);
}

ScriptValue ltrim(const Arguments &a, Environment &)
{
    return ScriptValue::text(trimLeft(Checked("LTRIM", a).text(1)));
}

ScriptValue rtrim(const Arguments &a, Environment &)
{
    return ScriptValue::text(trimRight(Checked("RTRIM", a).text(1)));
}

ScriptValue alltrim(const Arguments &a, Environment &)
{
    return ScriptValue::text(trimLeft(trimRight(Checked("ALLTRIM", a).text(1))));
}

// SUBSTR(text, start [, length]), start from 1.
ScriptValue substr(const Arguments &a, Environment &)
{
    Checked c("SUBSTR", a);
    const std::string &t = c.text(1);
    const long start = c.whole(2, 1, 65535);
    const long count = c.given(3) ? c.whole(3, 0, 65535) : 65535;
    // std::string::substr throws when its position is past the end, hence the early return. A
    // count reaching too far is clipped: SUBSTR("ABCDEF", 5, 9) gives "EF".
    if (static_cast<std::size_t>(start) > t.size())
        return ScriptValue::text("");
    return ScriptValue::text(t.substr(start - 1, count));
}

ScriptValue upper(const Arguments &a, Environment &)
{
    return ScriptValue::text(mapBytes(Checked("UPPER", a).text(1), [](int ch) { return std::toupper(ch); }));
}

ScriptValue lower(const Arguments &a, Environment &)
{
    return ScriptValue::text(mapBytes(Checked("LOWER", a).text(1), [](int ch) { return std::tolower(ch); }));
}

// INKEY(): a key waiting, else 0; INKEY(0) waits for one; INKEY(n) waits
// up to n seconds.
ScriptValue inkey(const Arguments &a, Environment &environment)
{
    Checked c("INKEY", a);
    // A negative wait tells readKey() to return at once. It is kept for the call without an
    // argument, so a negative number from the script is refused.
    double wait = -1;
    if (c.given(1)) {
        wait = c.number(1);
        if (wait < 0)
            c.fail(1, "must not be negative");
    }
    return ScriptValue::number(environment.readKey(wait));
}

// SECONDS(): seconds since midnight, to the hundredth.
ScriptValue seconds(const Arguments &, Environment &)
{
    const TimeOfDay t = GetTimeOfDay();
    return ScriptValue::number(t.hour * 3600.0 + t.minute * 60.0 + t.second + t.hundredths / 100.0);
}

ScriptValue time(const Arguments &, Environment &)
{
    const TimeOfDay t = GetTimeOfDay();
    char out[16];
    std::snprintf(out, sizeof out, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return ScriptValue::text(out);
}

ScriptValue date(const Arguments &, Environment &)
{
    const CalendarDate d = GetDate();
    return ScriptValue::date(d.year, d.month, d.day);
}

// FILE(name): whether a file of that name exists ("/" or "\" between
// directories).
ScriptValue file(const Arguments &a, Environment &)
{
    std::string path = Checked("FILE", a).text(1);
    std::replace(path.begin(), path.end(), '\\', '/');
    // With an error_code, status() reports a failure instead of throwing, so a path that cannot be
    // examined answers false like a missing file.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return ScriptValue::logical(!error && std::filesystem::exists(status) &&
                                !std::filesystem::is_directory(status));
}

// Names must be in upper case, because findBuiltin() raises just the letters of the name it is
// given. Functions read their required arguments without asking given(), so a minimum must cover
// what they read that way.
constexpr Builtin kBuiltins[] = {
    {"CHR", 1, 1, chr},         {"ASC", 1, 1, asc},         {"LEN", 1, 1, len},
    {"STR", 1, 3, str},         {"VAL", 1, 1, val},         {"LTRIM", 1, 1, ltrim},
    {"RTRIM", 1, 1, rtrim},     {"ALLTRIM", 1, 1, alltrim}, {"SUBSTR", 2, 3, substr},
    {"UPPER", 1, 1, upper},     {"LOWER", 1, 1, lower},     {"INKEY", 0, 1, inkey},
    {"SECONDS", 0, 0, seconds}, {"FILE", 1, 1, file},       {"TIME", 0, 0, time},
    {"DATE", 0, 0, date},
};

} // namespace

const Builtin *findBuiltin(std::string_view name)
{
    for (const Builtin &b : kBuiltins) {
        // Equal lengths rule out prefixes and keep b.name[i] below in range.
        if (b.name.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = b.name[i] == std::toupper(static_cast<unsigned char>(name[i]));
        if (same)
            return &b;
    }
    return nullptr;
}

} // namespace pelion::script
