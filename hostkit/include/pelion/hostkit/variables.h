// The host's memory variables and arrays, which the library reaches through
// references (HostLocator) with the store, load and element-count services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "pelion/hostkit/value.h"

namespace pelion::hostkit {

// Error numbers the host answers a failed load with.
inline constexpr int kErrorVariableNotFound = 12; // no such variable, or it has no value
inline constexpr int kErrorBadSubscript = 31;     // no such element, or a subscript on a scalar
inline constexpr int kErrorNoMemory = 43;         // no block for character data

struct Variable {
    std::string name;            // as first written; looked up case-insensitively
    std::uint16_t id = 0;        // the identifier in references, from 1
    bool isArray = false;
    Value value;                 // a scalar's value
    std::vector<Value> elements; // an array's elements; subscript k is elements[k - 1]
};

// What a reference names: a variable, and with one subscript (or more, of
// which the first counts) one element of an array.
struct VariableRef {
    std::uint16_t id = 0;
    std::uint16_t subscriptCount = 0;
    std::uint16_t subscript = 0;
};

class Variables {
public:
    // The variable, created without a value when it does not exist.
    Variable &declare(std::string_view name);
    // Makes name a scalar holding value (an array of that name becomes a scalar).
    Variable &set(std::string_view name, Value value);
    // Makes name an array of count elements, each .F., as DIMENSION does.
    Variable &dimension(std::string_view name, std::size_t count);
    // Throws HostKitError unless name is an array with that element.
    void setElement(std::string_view name, std::size_t subscript, Value value);

    const Variable *find(std::string_view name) const;
    const Variable *find(std::uint16_t id) const;
    // A scalar's value, or (with a subscript) an array element; throw
    // HostKitError when there is no such variable or element.
    const Value &get(std::string_view name) const;
    const Value &element(std::string_view name, std::size_t subscript) const;
    const std::deque<Variable> &all() const { return variables_; }

    // The host's side of the services.  A whole array (no subscript) stores
    // its value into every element and loads as its first element.
    // store and load answer 0 or an error number.
    int store(const VariableRef &ref, const Value &value);
    int load(const VariableRef &ref, Value &value) const;
    // Number of elements of an array, 0 for a scalar or an unknown id.
    std::size_t count(std::uint16_t id) const;

private:
    Variable *lookup(std::string_view name);
    Variable *lookup(std::uint16_t id);

    std::deque<Variable> variables_; // id n is variables_[n - 1]
};

} // namespace pelion::hostkit
