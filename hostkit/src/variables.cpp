/*
 * Keeps a table of variables and arrays that can be reached by name or by numeric id. An id is the
 * entry's position plus one, so entries must not be removed or reordered while ids are in use, and
 * 0 refers to nothing. Access by name through get, element and setElement throws on misuse,
 * whereas store and load take a VariableRef and return 0 or an error code.
 */
#include "pelion/hostkit/variables.h"

#include <utility>

namespace pelion::hostkit {

namespace {

// Folds only the letters a to z, whatever the locale: "Total" matches "TOTAL", while other bytes
// must be identical.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
        if (upper(a[i]) != upper(b[i]))
            return false;
    }
    return true;
}

} // namespace

Variable *Variables::lookup(std::string_view name)
{
    for (Variable &v : variables_)
        if (sameName(v.name, name))
            return &v;
    return nullptr;
}

Variable *Variables::lookup(std::uint16_t id)
{
    if (id == 0 || id > variables_.size())
        return nullptr;
    return &variables_[id - 1];
}

const Variable *Variables::find(std::string_view name) const
{
    // Shares the search with the non-const version; lookup itself changes nothing, and the result
    // becomes const again.
    return const_cast<Variables *>(this)->lookup(name);
}

const Variable *Variables::find(std::uint16_t id) const
{
    return const_cast<Variables *>(this)->lookup(id);
}

Variable &Variables::declare(std::string_view name)
{
    if (Variable *v = lookup(name))
        return *v;
    // Ids have 16 bits, so the table stops at 65535 entries.
    if (variables_.size() >= 0xFFFF)
        throw HostKitError("too many variables");
    Variable &v = variables_.emplace_back();
    v.name = std::string(name);
    // Taken after the entry was added, so the first variable gets id 1.
    v.id = static_cast<std::uint16_t>(variables_.size());
    return v;
}

// Turns an existing array into a plain variable and drops its elements, but the entry keeps its
// id.
Variable &Variables::set(std::string_view name, Value value)
{
    Variable &v = declare(name);
    v.isArray = false;
    v.elements.clear();
    v.value = std::move(value);
    return v;
}

Variable &Variables::dimension(std::string_view name, std::size_t count)
{
    if (count == 0 || count > 0xFFFF)
        throw HostKitError("an array has 1 to 65535 elements");
    Variable &v = declare(name);
    v.isArray = true;
    v.value = Value();
    // Every element starts as logical false, and dimensioning an array again discards its old
    // contents. The count is at least 1, which load relies on when it reads the front element.
    v.elements.assign(count, Value::logical(false));
    return v;
}

void Variables::setElement(std::string_view name, std::size_t subscript, Value value)
{
    Variable *v = lookup(name);
    if (!v || !v->isArray || subscript == 0 || subscript > v->elements.size())
        throw HostKitError("no element " + std::to_string(subscript) + " of " + std::string(name));
    v->elements[subscript - 1] = std::move(value);
}

const Value &Variables::get(std::string_view name) const
{
    const Variable *v = find(name);
    if (!v)
        throw HostKitError("no variable " + std::string(name));
    if (v->isArray)
        throw HostKitError(std::string(name) + " is an array");
    return v->value;
}

const Value &Variables::element(std::string_view name, std::size_t subscript) const
{
    const Variable *v = find(name);
    if (!v || !v->isArray || subscript == 0 || subscript > v->elements.size())
        throw HostKitError("no element " + std::to_string(subscript) + " of " + std::string(name));
    return v->elements[subscript - 1];
}

int Variables::store(const VariableRef &ref, const Value &value)
{
    Variable *v = lookup(ref.id);
    if (!v)
        return kErrorVariableNotFound;
    // Without a subscript, a store into an array fills it: storing 7 into three elements gives 7,
    // 7, 7.
    if (ref.subscriptCount == 0) {
        if (v->isArray)
            v->elements.assign(v->elements.size(), value);
        else
            v->value = value;
        return 0;
    }
    if (!v->isArray || ref.subscript == 0 || ref.subscript > v->elements.size())
        return kErrorBadSubscript;
    v->elements[ref.subscript - 1] = value;
    return 0;
}

int Variables::load(const VariableRef &ref, Value &value) const
{
    const Variable *v = find(ref.id);
    if (!v)
        return kErrorVariableNotFound;
    if (ref.subscriptCount == 0) {
        // An array without a subscript yields its first element. A held None is reported as not
        // found, and on an error the caller's value stays as it was.
        const Value &held = v->isArray ? v->elements.front() : v->value;
        if (held.isNone())
            return kErrorVariableNotFound;
        value = held;
        return 0;
    }
    if (!v->isArray || ref.subscript == 0 || ref.subscript > v->elements.size())
        return kErrorBadSubscript;
    value = v->elements[ref.subscript - 1];
    return 0;
}

// Zero means either a plain variable or an unknown id.
std::size_t Variables::count(std::uint16_t id) const
{
    const Variable *v = find(id);
    return v && v->isArray ? v->elements.size() : 0;
}

} // namespace pelion::hostkit
