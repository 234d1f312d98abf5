/*
 * Makes and prints script values and finds variables through a stack of frames. Each maker sets
 * the type and its one field and leaves the rest at their defaults, so equality, which compares
 * every field, meets no leftovers. Dates are a single day count, which two inverse functions
 * convert to and from the calendar. find() holds the rule for which variable a name means, and
 * declare() and dimension() build on it.
 */
#include "values.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace pelion::script {

namespace {

std::string upper(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Days from the civil calendar and back (proleptic Gregorian), counted so
// that 0001-01-01 is day 1.
std::int32_t daysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    // Division rounds towards zero, so negative years are moved down first: -1 gives (-1 - 399) /
    // 400 = -1, which keeps yoe within 0 to 399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // Months count from March, which puts a leap day at the end of the year. For 1 May the month
    // is 2, and (153 * 2 + 2) / 5 = 61, the days of March and April.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 306; // 0001-01-01 -> 1
}

void civilFromDays(std::int32_t days, int &y, int &m, int &d)
{
    const std::int32_t z = days + 306;
    const int era = (z >= 0 ? z : z - 146096) / 146097;
    const int doe = z - era * 146097;
    // Leap days are taken out before dividing by 365. For doe 1460, the leap day that ends the
    // fourth year, (1460 - 1) / 365 gives 3, where 1460 / 365 would give 4.
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y = yoe + era * 400 + (m <= 2);
}

} // namespace

ScriptValue ScriptValue::number(double value)
{
    ScriptValue v;
    v.type_ = Type::Number;
    v.number_ = value == 0 ? 0 : value; // no negative zero
    return v;
}

ScriptValue ScriptValue::text(std::string bytes)
{
    ScriptValue v;
    v.type_ = Type::Text;
    v.text_ = std::move(bytes);
    return v;
}

ScriptValue ScriptValue::logical(bool value)
{
    ScriptValue v;
    v.type_ = Type::Logical;
    v.logical_ = value;
    return v;
}

ScriptValue ScriptValue::date(std::int32_t day)
{
    ScriptValue v;
    v.type_ = Type::Date;
    v.day_ = day;
    return v;
}

ScriptValue ScriptValue::date(int year, int month, int day)
{
    return date(daysFromCivil(year, month, day));
}

ScriptValue::Civil ScriptValue::civil() const
{
    Civil c{};
    civilFromDays(day_, c.year, c.month, c.day);
    return c;
}

std::string ScriptValue::display() const
{
    switch (type_) {
    case Type::Number:
        return formatNumber(number_);
    case Type::Text:
        return text_;
    case Type::Logical:
        return logical_ ? ".T." : ".F.";
    case Type::Date: {
        int y = 0, m = 0, d = 0;
        civilFromDays(day_, y, m, d);
        char out[32];
        std::snprintf(out, sizeof out, "%02d/%02d/%02d", m, d, ((y % 100) + 100) % 100);
        return out;
    }
    case Type::Nil:
        break;
    }
    return {};
}

std::string_view describe(ScriptValue::Type type)
{
    switch (type) {
    case ScriptValue::Type::Number:
        return "a number";
    case ScriptValue::Type::Text:
        return "text";
    case ScriptValue::Type::Logical:
        return "a logical";
    case ScriptValue::Type::Date:
        return "a date";
    case ScriptValue::Type::Nil:
        break;
    }
    return "nothing";
}

std::string formatNumber(double value)
{
    if (!std::isfinite(value))
        return value != value ? "nan" : value < 0 ? "-inf" : "inf";
    char out[64];
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        std::snprintf(out, sizeof out, "%.0f", value);
        return out;
    }
    // Six decimals at most, without the trailing zeros.
    std::snprintf(out, sizeof out, "%.6f", value);
    std::string text = out;
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    // A value such as -0.0000001 is printed as "-0.000000", which the trimming turns into "-0".
    return text == "-0" ? "0" : text;
}

Variable *VariableStore::find(std::string_view name)
{
    const std::string key = upper(name);
    // Runs from the innermost frame outwards. If a procedure declares x LOCAL and calls another,
    // the callee passes over that x and gets one from further out, or null.
    for (std::size_t k = frames_.size(); k-- > 0;) {
        Frame &frame = frames_[k];
        auto it = frame.variables.find(key);
        if (it == frame.variables.end())
            continue;
        // A caller's LOCAL variable is its own; look further out.
        if (k + 1 < frames_.size() && frame.local.count(key))
            continue;
        return &it->second;
    }
    return nullptr;
}

const Variable *VariableStore::find(std::string_view name) const
{
    return const_cast<VariableStore *>(this)->find(name);
}

Variable &VariableStore::declare(std::string_view name)
{
    if (Variable *v = find(name))
        return *v;
    return declareHere(name, false);
}

Variable &VariableStore::declareHere(std::string_view name, bool local)
{
    Frame &frame = frames_.back();
    const std::string key = upper(name);
    // Replaces whatever this frame held under the name, array elements included. The LOCAL mark is
    // then set or cleared to match the new declaration.
    Variable &v = frame.variables[key] = Variable{};
    v.name = std::string(name);
    if (local)
        frame.local.insert(key);
    else
        frame.local.erase(key);
    return v;
}

Variable &VariableStore::dimension(std::string_view name, std::size_t count)
{
    // This may be a variable of an outer frame, which is then changed in place.
    Variable &v = declare(name);
    if (!v.isArray) {
        v.isArray = true;
        v.value = ScriptValue();
        v.elements.clear();
    }
    v.elements.resize(count, ScriptValue::logical(false));
    return v;
}

} // namespace pelion::script
