// The library's shared object, opened with dlopen, and its function table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pelion/lck.h"

namespace pelion::hostkit {

// The file a host loads when it is given none: $PELION_LIBRARY when set,
// else libpelion.so in the lib directory beside the running program's
// directory (<program dir>/../lib/libpelion.so).
std::string defaultLibraryPath();

// One dlopen of the library; several in a process share its one copy.
class Library {
public:
    // Throws HostKitError when the file cannot be loaded or lacks DISPATCHAPI.
    explicit Library(const std::string &path);
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    const std::string &path() const { return path_; }
    DispatchApiFunction dispatch() const { return dispatch_; }
    // An exported symbol, or nullptr.
    void *symbol(const char *name) const;

private:
    std::string path_;
    void *handle_ = nullptr;
    DispatchApiFunction dispatch_ = nullptr;
};

// One parameter of a type string: a type letter (I, C, L, R or ?) and
// whether it may be left off.
struct ParamSpec {
    char type = '?';
    bool optional = false;
    friend bool operator==(const ParamSpec &, const ParamSpec &) = default;
};
// "I,.?" -> {I}, {?, optional}; "" -> none.  Throws HostKitError for a
// malformed string.
std::vector<ParamSpec> parseParamTypes(std::string_view types);

struct FunctionInfo {
    std::string name;
    LckFunction entry = nullptr;
    std::int16_t parameterCount = 0; // -2 load function, -3 unload function
    std::string types;
    std::vector<ParamSpec> params;

    bool isLoadFunction() const { return parameterCount == -2; }
    bool isUnloadFunction() const { return parameterCount == -3; }
    // Parameters that must be passed.
    std::size_t requiredCount() const;
};

// The entries of a function table, in order.  Throws HostKitError for a
// table the host cannot use (no header, an entry without a name or entry).
std::vector<FunctionInfo> readFunctionTable(const FunctionTableHeader *table);

} // namespace pelion::hostkit
