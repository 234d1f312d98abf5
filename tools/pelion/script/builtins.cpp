/*
 * Carries out the built-in functions of the script language and finds them by name in one constant
 * table. The interpreter looks a name up with findBuiltin, holds the number of arguments against
 * the row's limits, evaluates the arguments and calls the row's function. The functions index
 * their arguments without a bounds check, so that count test has to come first. Types and ranges
 * are tested here, mostly through Checked, and a complaint leaves as a BuiltinError carrying the
 * number of the argument at fault. INKEY and PCOUNT also use the context, which leads to the
 * keyboard and the running procedure.
 */
#include "builtins.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
    // Keeps a reference to the caller's arguments and copies nothing, so a Checked must not
    // outlive them. What text() returns refers into the arguments and not into the Checked, which
    // is why a temporary such as Checked("ASC", a).text(1) may be used and its result kept.
    Checked(std::string_view function, const Arguments &arguments)
        : function_(function), arguments_(arguments)
    {
    }

    // Arguments count from 1, as in the messages: with two arguments given(2) holds and given(3)
    // does not. Ask this before reading an optional argument.
    bool given(std::size_t k) const { return k <= arguments_.size(); }

    double number(std::size_t k) const { return of(k, ScriptValue::Type::Number).asNumber(); }
    const std::string &text(std::size_t k) const { return of(k, ScriptValue::Type::Text).asText(); }

    // A whole number within [low, high].
    long whole(std::size_t k, long low, long high) const
    {
        // The test comes before the cast because converting a double outside long's range is
        // undefined. It turns away 2.5, infinities and also a value that is not a number, which
        // never equals its own trunc().
        const double n = number(k);
        if (n != std::trunc(n) || n < low || n > high)
            fail(k, "must be a whole number from " + std::to_string(low) + " to " +
                        std::to_string(high) + ", not " + formatNumber(n));
        return static_cast<long>(n);
    }

    // The number k travels with the message so that the interpreter can report the error at that
    // argument's place in the script and not at the call's.
    [[noreturn]] void fail(std::size_t k, const std::string &what) const
    {
        throw BuiltinError{k, std::string(function_) + ": argument " + std::to_string(k) + " " + what};
    }

private:
    // Reads element k - 1 unchecked. For required arguments the row's minimum in kBuiltins
    // guarantees that it exists; for optional ones the function must have asked given(k).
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

// Bytes from 0x80 up stay as they are, so the result for them does not depend on the C locale. The
// cast to unsigned char is needed because toupper and tolower are undefined for negative values,
// which a plain char can hold.
std::string mapBytes(std::string text, int (*map)(int))
{
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x80)
            c = static_cast<char>(map(static_cast<unsigned char>(c)));
    return text;
}

// Only blanks are trimmed; tabs and line breaks stay. A text of nothing but blanks becomes empty.
std::string trimLeft(const std::string &text)
{
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

// last is an index, so the length to keep is last + 1: in "AB  " the last non-blank is at 1 and
// two characters stay.
std::string trimRight(const std::string &text)
{
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

// n rounded to decimals places, halves away from zero.
double roundTo(double n, int decimals)
{
    // Moves the wanted places in front of the point, rounds there and moves them back: 1.25 to one
    // place becomes 12.5, then 13, then 1.3.
    const double scale = std::pow(10.0, decimals);
    return std::round(n * scale) / scale;
}

// The string is built from a count and a character, so CHR(0) is a text of length 1 holding a zero
// byte and not an empty text.
ScriptValue chr(const Arguments &a, BuiltinContext &)
{
    Checked c("CHR", a);
    return ScriptValue::text(std::string(1, static_cast<char>(c.whole(1, 0, 255))));
}

ScriptValue asc(const Arguments &a, BuiltinContext &)
{
    // The cast keeps bytes above 127 positive, so byte 0xE9 gives 233 and ASC undoes CHR over the
    // range 0 to 255. An empty text gives 0, the same as a text that begins with CHR(0).
    const std::string &t = Checked("ASC", a).text(1);
    return ScriptValue::number(t.empty() ? 0 : static_cast<unsigned char>(t[0]));
}

ScriptValue len(const Arguments &a, BuiltinContext &)
{
    // Counts bytes, so a character stored in several bytes counts several times.
    return ScriptValue::number(static_cast<double>(Checked("LEN", a).text(1).size()));
}

// STR(n [, length [, decimals]]): right-aligned in length (10) characters
// with decimals (0) places; fewer places when the number needs the room,
// asterisks when even the whole part does not fit.
ScriptValue str(const Arguments &a, BuiltinContext &)
{
    Checked c("STR", a);
    const double n = c.number(1);
    const int length = c.given(2) ? static_cast<int>(c.whole(2, 1, 255)) : 10;
    int decimals = c.given(3) ? static_cast<int>(c.whole(3, 0, 18)) : 0;
    // Each pass tries one decimal place fewer until the text fits. STR(123.456, 5, 3) makes
    // "123.456" and "123.46", both too long, then returns "123.5". Rounding starts from n again
    // each time, so no rounding is built on an earlier one.
    for (;; --decimals) {
        // Large enough for any finite double: up to 309 digits before the point, a sign, the point
        // and 18 places make 329 characters, and the field width is at most 255.
        char out[400];
        double rounded = roundTo(n, decimals);
        // Negative zero also compares equal to 0, and the assignment makes it positive: STR(-0.4)
        // rounds to -0 and prints 0 in its last column.
        if (rounded == 0)
            rounded = 0; // no "-0"
        // The width makes snprintf fill up with blanks on the left, so the text is never shorter
        // than length and the test below has to look only for one that is too long.
        std::snprintf(out, sizeof out, "%*.*f", length, decimals, rounded);
        const std::string text = out;
        if (static_cast<int>(text.size()) <= length)
            return ScriptValue::text(text);
        // With no places left to drop the field is filled with asterisks, so STR(12345, 3) gives
        // "***". Returning here also keeps decimals from going below 0.
        if (decimals == 0)
            return ScriptValue::text(std::string(length, '*'));
    }
}

// VAL(text): the number at the start of text after blanks, 0 when none.
ScriptValue val(const Arguments &a, BuiltinContext &)
{
    const std::string &t = Checked("VAL", a).text(1);
    std::size_t at = t.find_first_not_of(' ');
    if (at == std::string::npos)
        return ScriptValue::number(0);
    std::string number;
    // The sign must stand directly before the number: in "- 5" the blank after it ends the scan
    // with no digit seen, and the result is 0.
    if (t[at] == '-' || t[at] == '+')
        number += t[at++];
    // digits records that a digit was seen at all, so that "-" or "." alone gives 0. point lets a
    // second point end the number: "12.5.3" is read as 12.5.
    bool digits = false;
    bool point = false;
    // The characters are picked by hand because strtod alone would also take exponents,
    // hexadecimal and words such as "inf". Here "1e5" gives 1 and "0x10" gives 0.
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

ScriptValue ltrim(const Arguments &a, BuiltinContext &)
{
    return ScriptValue::text(trimLeft(Checked("LTRIM", a).text(1)));
}

ScriptValue rtrim(const Arguments &a, BuiltinContext &)
{
    return ScriptValue::text(trimRight(Checked("RTRIM", a).text(1)));
}

ScriptValue alltrim(const Arguments &a, BuiltinContext &)
{
    return ScriptValue::text(trimLeft(trimRight(Checked("ALLTRIM", a).text(1))));
}

// SUBSTR(text, start [, length]), start from 1.
ScriptValue substr(const Arguments &a, BuiltinContext &)
{
    Checked c("SUBSTR", a);
    const std::string &t = c.text(1);
    const long start = c.whole(2, 1, 65535);
    // Without a length 65535 characters are asked for; substr stops at the end of the text by
    // itself, so SUBSTR("ABC", 2) gives "BC".
    const long count = c.given(3) ? c.whole(3, 0, 65535) : 65535;
    // std::string::substr throws when it starts beyond the end of the text, so such a start is
    // answered here with an empty text.
    if (static_cast<std::size_t>(start) > t.size())
        return ScriptValue::text("");
    return ScriptValue::text(t.substr(start - 1, count));
}

ScriptValue upper(const Arguments &a, BuiltinContext &)
{
    return ScriptValue::text(mapBytes(Checked("UPPER", a).text(1), [](int ch) { return std::toupper(ch); }));
}

ScriptValue lower(const Arguments &a, BuiltinContext &)
{
    return ScriptValue::text(mapBytes(Checked("LOWER", a).text(1), [](int ch) { return std::tolower(ch); }));
}

// INKEY(): a key waiting, else 0; INKEY(0) waits for one; INKEY(n) waits
// up to n seconds.
ScriptValue inkey(const Arguments &a, BuiltinContext &context)
{
    Checked c("INKEY", a);
    // A negative wait tells readKey not to wait at all, and it is kept for the call without an
    // argument. A negative number from the script is therefore refused below, while 0 keeps its
    // meaning of waiting until a key comes.
    double wait = -1;
    if (c.given(1)) {
        wait = c.number(1);
        if (wait < 0)
            c.fail(1, "must not be negative");
    }
    return ScriptValue::number(context.environment.readKey(wait));
}

// SECONDS(): seconds since midnight, to the hundredth.
ScriptValue seconds(const Arguments &, BuiltinContext &)
{
    // The clock is read once so that the parts belong to the same moment. 01:02:03.50 gives 3600 +
    // 120 + 3 + 0.5 = 3723.5.
    const TimeOfDay t = GetTimeOfDay();
    return ScriptValue::number(t.hour * 3600.0 + t.minute * 60.0 + t.second + t.hundredths / 100.0);
}

ScriptValue time(const Arguments &, BuiltinContext &)
{
    const TimeOfDay t = GetTimeOfDay();
    char out[16];
    std::snprintf(out, sizeof out, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return ScriptValue::text(out);
}

ScriptValue date(const Arguments &, BuiltinContext &)
{
    const CalendarDate d = GetDate();
    return ScriptValue::date(d.year, d.month, d.day);
}

// FILE(name): whether a file of that name exists ("/" or "\" between
// directories).
ScriptValue file(const Arguments &a, BuiltinContext &)
{
    std::string path = Checked("FILE", a).text(1);
    std::replace(path.begin(), path.end(), '\\', '/');
    // With an error_code, status() reports a path it cannot examine through the code and does not
    // throw, so the script gets .F. for it. A directory also gives .F., though its name exists.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return ScriptValue::logical(!error && std::filesystem::exists(status) &&
                                !std::filesystem::is_directory(status));
}


// n copies of text.
ScriptValue replicate(const Arguments &a, BuiltinContext &)
{
    Checked c("REPLICATE", a);
    const std::string &t = c.text(1);
    const long n = c.whole(2, 0, 65535);
    // Tested before anything is built, so a refused call costs no memory: 1000 characters may be
    // repeated 65 times but not 66.
    if (t.size() * static_cast<std::size_t>(n) > 65535)
        c.fail(2, "makes a text longer than 65535 characters");
    std::string out;
    for (long k = 0; k < n; ++k)
        out += t;
    return ScriptValue::text(out);
}

ScriptValue space(const Arguments &a, BuiltinContext &)
{
    return ScriptValue::text(std::string(Checked("SPACE", a).whole(1, 0, 65535), ' '));
}

// PADR and PADL: text made length characters long, cut or filled with
// the fill character (a blank) on the right or on the left.
ScriptValue pad(const char *name, const Arguments &a, bool right)
{
    Checked c(name, a);
    std::string t = c.text(1);
    const auto length = static_cast<std::size_t>(c.whole(2, 0, 65535));
    char fill = ' ';
    if (c.given(3)) {
        const std::string &f = c.text(3);
        // An empty fill text has no first character to fill with. Of a longer one only the first
        // character counts.
        if (f.empty())
            c.fail(3, "must hold the fill character");
        fill = f[0];
    }
    // Text that is too long loses characters on the side that would have been filled:
    // PADR("ABCDE", 3) gives "ABC", PADL("ABCDE", 3) gives "CDE". PADL("7", 3, "0") goes on below
    // and gives "007".
    if (t.size() >= length)
        return ScriptValue::text(right ? t.substr(0, length) : t.substr(t.size() - length));
    const std::string filling(length - t.size(), fill);
    return ScriptValue::text(right ? t + filling : filling + t);
}

ScriptValue padr(const Arguments &a, BuiltinContext &) { return pad("PADR", a, true); }
ScriptValue padl(const Arguments &a, BuiltinContext &) { return pad("PADL", a, false); }

// AT(part, text): where part begins in text, from 1; 0 when it does not.
ScriptValue at(const Arguments &a, BuiltinContext &)
{
    Checked c("AT", a);
    const std::string &part = c.text(1);
    // find() reports an empty part at index 0, which would come out as position 1; the test for an
    // empty part below turns that into 0.
    const std::size_t found = c.text(2).find(part);
    return ScriptValue::number(part.empty() || found == std::string::npos ? 0 : static_cast<double>(found + 1));
}

// STRTRAN(text, part [, replacement]): every part replaced (removed when
// no replacement is given).
ScriptValue strtran(const Arguments &a, BuiltinContext &)
{
    Checked c("STRTRAN", a);
    const std::string &t = c.text(1);
    const std::string &part = c.text(2);
    const std::string replacement = c.given(3) ? c.text(3) : std::string();
    // An empty part is found at once wherever the search starts and would not move it on, so the
    // loop below would never end.
    if (part.empty())
        return ScriptValue::text(t);
    std::string out;
    std::size_t from = 0;
    // The search goes on behind the part just found in the original text, so replacements are not
    // searched again: STRTRAN("AAA", "AA", "A") gives "AA", one replacement and the "A" left over.
    for (std::size_t found; (found = t.find(part, from)) != std::string::npos; from = found + part.size())
        out += t.substr(from, found - from) + replacement;
    return ScriptValue::text(out + t.substr(from));
}

ScriptValue left(const Arguments &a, BuiltinContext &)
{
    Checked c("LEFT", a);
    // substr takes what there is when the count is larger than the text, so LEFT("AB", 5) gives
    // "AB".
    return ScriptValue::text(c.text(1).substr(0, c.whole(2, 0, 65535)));
}

ScriptValue right(const Arguments &a, BuiltinContext &)
{
    Checked c("RIGHT", a);
    const std::string &t = c.text(1);
    // Without the limit a count above the text's length would make the unsigned subtraction below
    // wrap round to a huge start.
    const auto n = std::min(static_cast<std::size_t>(c.whole(2, 0, 65535)), t.size());
    return ScriptValue::text(t.substr(t.size() - n));
}

// INT(n): the whole part, towards zero.
ScriptValue int_(const Arguments &a, BuiltinContext &)
{
    return ScriptValue::number(std::trunc(Checked("INT", a).number(1)));
}

// ROUND(n, places): halves away from zero; negative places round to tens,
// hundreds, ...
ScriptValue round(const Arguments &a, BuiltinContext &)
{
    Checked c("ROUND", a);
    const double n = c.number(1);
    const int places = static_cast<int>(c.whole(2, -15, 15));
    // For negative places the number is divided by a whole power of ten, rounded and multiplied
    // again: ROUND(1250, -2) goes from 12.5 to 13 to 1300. The exponent is negated because a power
    // such as 0.01 has no exact double.
    return ScriptValue::number(places >= 0 ? roundTo(n, places)
                                           : std::round(n / std::pow(10.0, -places)) * std::pow(10.0, -places));
}

// MOD(a, b): the remainder, with the sign of b (MOD(-7, 3) is 2).
ScriptValue mod(const Arguments &a, BuiltinContext &)
{
    Checked c("MOD", a);
    const double x = c.number(1);
    const double y = c.number(2);
    if (y == 0)
        c.fail(2, "must not be 0");
    // fmod gives the sign of x, so b is added when the signs differ: MOD(-7, 3) gets -1 and
    // becomes 2, MOD(7, -3) gets 1 and becomes -2. A remainder of 0 must be left alone, or MOD(6,
    // -3) would give -3.
    double r = std::fmod(x, y);
    if (r != 0 && (r < 0) != (y < 0))
        r += y;
    return ScriptValue::number(r);
}

ScriptValue abs_(const Arguments &a, BuiltinContext &)
{
    return ScriptValue::number(std::fabs(Checked("ABS", a).number(1)));
}

// MAX and MIN of two numbers, two dates or two texts.
ScriptValue extreme(const char *name, const Arguments &a, bool greatest)
{
    Checked c(name, a);
    // Both arguments are sure to be there because the rows of MAX and MIN ask for exactly two. The
    // first one settles the type, and the second has to match it.
    const ScriptValue &x = a[0];
    const ScriptValue &y = a[1];
    if (!x.isNumber() && !x.isDate() && !x.isText())
        c.fail(1, "must be a number, a date or text, not " + std::string(describe(x.type())));
    if (y.type() != x.type())
        c.fail(2, "must be " + std::string(describe(x.type())) + " as argument 1 is, not " +
                      std::string(describe(y.type())));
    const bool less = x.isNumber() ? x.asNumber() < y.asNumber()
                      : x.isDate() ? x.asDay() < y.asDay()
                                   : x.asText() < y.asText();
    // For MAX greatest is true, so y is returned when x is less; for MIN it is false, so y is
    // returned when x is not less.
    return less == greatest ? y : x;
}

ScriptValue max(const Arguments &a, BuiltinContext &) { return extreme("MAX", a, true); }
ScriptValue min(const Arguments &a, BuiltinContext &) { return extreme("MIN", a, false); }

// CTOD("MM/DD/YY" or "MM/DD/YYYY"): a two-digit year is taken from 1950
// to 2049, so that what DTOC and "?" print reads back as the same day.
ScriptValue ctod(const Arguments &a, BuiltinContext &)
{
    Checked c("CTOD", a);
    const std::string text = trimLeft(trimRight(c.text(1)));
    // parts collects the month, day and year as numbers, and digits counts how many digits each
    // had, which later tells a year "24" from "0024".
    int parts[3] = {};
    std::size_t digits[3] = {};
    std::size_t k = 0;
    for (std::size_t part = 0; part < 3; ++part) {
        while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k])) && digits[part] < 4) {
            parts[part] = parts[part] * 10 + (text[k++] - '0');
            ++digits[part];
        }
        // A month or day without a "/" after it has its digit count set to 0, which the test below
        // refuses. In "12-25-99" this happens at the first "-".
        if (part < 2 && k < text.size() && text[k] == '/')
            ++k;
        else if (part < 2)
            digits[part] = 0;
    }
    // k must have reached the end, so text after the year is refused too.
    if (k != text.size() || digits[0] == 0 || digits[0] > 2 || digits[1] == 0 || digits[1] > 2 ||
        (digits[2] != 2 && digits[2] != 4))
        c.fail(1, "must be a date as MM/DD/YY or MM/DD/YYYY, not '" + c.text(1) + "'");
    int year = parts[2];
    // 49 becomes 2049 and 50 becomes 1950. A year written with four digits is taken as it stands,
    // so "0049" means the year 49.
    if (digits[2] == 2)
        year += year < 50 ? 2000 : 1900;
    // The calendar test is a round trip: year, month and day are made into a date and read back,
    // and the date is accepted only if the three come back unchanged.
    const ScriptValue date = ScriptValue::date(year, parts[0], parts[1]);
    const ScriptValue::Civil back = date.civil();
    if (year < 1 || back.year != year || back.month != parts[0] || back.day != parts[1])
        c.fail(1, "is no day of the calendar: '" + c.text(1) + "'");
    return date;
}

// Gives back the argument itself, for DTOC and DOW; the reference lives as long as the argument
// list.
const ScriptValue &dateArgument(const char *name, const Arguments &a)
{
    if (!a[0].isDate())
        Checked(name, a).fail(1, "must be a date, not " + std::string(describe(a[0].type())));
    return a[0];
}

ScriptValue dtoc(const Arguments &a, BuiltinContext &)
{
    return ScriptValue::text(dateArgument("DTOC", a).display());
}

// DOW(date): the day of the week, 1 for Sunday to 7 for Saturday.
ScriptValue dow(const Arguments &a, BuiltinContext &)
{
    // 1 January 2023 was a Sunday. The day number is worked out at the first call and kept.
    static const std::int32_t aSunday = ScriptValue::date(2023, 1, 1).asDay();
    const std::int32_t days = dateArgument("DOW", a).asDay() - aSunday;
    // For dates before that Sunday % gives a negative remainder, hence the added 7: 31 December
    // 2022 is -1 day away, which becomes 6 and then 7, a Saturday.
    return ScriptValue::number(((days % 7) + 7) % 7 + 1);
}

// GETENV(name): the environment variable's value, "" when it is not set.
ScriptValue getenv_(const Arguments &a, BuiltinContext &)
{
    const char *value = std::getenv(Checked("GETENV", a).text(1).c_str());
    return ScriptValue::text(value ? value : "");
}

// PCOUNT(): how many arguments the running procedure was given, or the
// script outside procedures.
ScriptValue pcount(const Arguments &, BuiltinContext &context)
{
    // The interpreter fills the count in from the innermost frame for each built-in call, so it
    // changes on entering and leaving a procedure.
    return ScriptValue::number(static_cast<double>(context.parameterCount));
}

// Each row holds a name, the fewest and the most arguments, and the function. Names must be in
// capitals, since findBuiltin turns only the sought name to capitals. The counts must fit what the
// function reads, because it relies on them when it indexes its arguments.
constexpr Builtin kBuiltins[] = {
    {"CHR", 1, 1, chr},         {"ASC", 1, 1, asc},         {"LEN", 1, 1, len},
    {"STR", 1, 3, str},         {"VAL", 1, 1, val},         {"LTRIM", 1, 1, ltrim},
    {"RTRIM", 1, 1, rtrim},     {"ALLTRIM", 1, 1, alltrim}, {"SUBSTR", 2, 3, substr},
    {"UPPER", 1, 1, upper},     {"LOWER", 1, 1, lower},     {"INKEY", 0, 1, inkey},
    {"SECONDS", 0, 0, seconds}, {"FILE", 1, 1, file},       {"TIME", 0, 0, time},
    {"DATE", 0, 0, date},       {"REPLICATE", 2, 2, replicate}, {"SPACE", 1, 1, space},
    {"PADR", 2, 3, padr},       {"PADL", 2, 3, padl},       {"AT", 2, 2, at},
    {"STRTRAN", 2, 3, strtran}, {"LEFT", 2, 2, left},       {"RIGHT", 2, 2, right},
    {"INT", 1, 1, int_},        {"ROUND", 2, 2, round},     {"MOD", 2, 2, mod},
    {"ABS", 1, 1, abs_},        {"MAX", 2, 2, max},         {"MIN", 2, 2, min},
    {"CTOD", 1, 1, ctod},       {"DTOC", 1, 1, dtoc},       {"DOW", 1, 1, dow},
    {"GETENV", 1, 1, getenv_},  {"PCOUNT", 0, 0, pcount},
};

} // namespace

// The views point at the names in the table, so they stay valid after the vector is gone.
std::vector<std::string_view> builtinNames()
{
    std::vector<std::string_view> names;
    for (const Builtin &b : kBuiltins)
        names.push_back(b.name);
    return names;
}

const Builtin *findBuiltin(std::string_view name)
{
    for (const Builtin &b : kBuiltins) {
        // Different lengths cannot match, and with equal lengths the loop below may index both
        // names with the same i.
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
