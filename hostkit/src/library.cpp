/*
 * Finds a shared library, keeps it loaded while a Library object holds it, and turns a raw
 * function table into checked descriptions. A Library is either built with its dispatch entry
 * point resolved or its constructor throws. readFunctionTable checks the table's shape first, then
 * sends each type string through parseParamTypes, so one malformed entry rejects the whole table.
 */
#include "pelion/hostkit/library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "pelion/hostkit/value.h"

namespace pelion::hostkit {

std::string defaultLibraryPath()
{
    // A variable that is set but empty counts as unset.
    if (const char *env = std::getenv("PELION_LIBRARY"); env && *env)
        return env;
    char exe[PATH_MAX];
    // readlink writes no terminating null, so the string below is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return "libpelion.so";
    std::string dir(exe, static_cast<std::size_t>(n));
    // Keeps the last slash, so "/opt/p/bin/host" leads to "/opt/p/bin/../lib/libpelion.so".
    dir.erase(dir.find_last_of('/') + 1);
    return dir + "../lib/libpelion.so";
}

Library::Library(const std::string &path) : path_(path)
{
    // RTLD_NOW makes an unresolved function fail here instead of at its first call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char *why = dlerror();
        throw HostKitError("cannot load " + path + ": " + (why ? why : "unknown error"));
    }
    dispatch_ = reinterpret_cast<DispatchApiFunction>(symbol("DISPATCHAPI"));
    if (!dispatch_) {
        // The destructor does not run when a constructor throws, so the handle has to be closed
        // here.
        dlclose(handle_);
        throw HostKitError(path + " has no DISPATCHAPI");
    }
}

Library::~Library() { dlclose(handle_); }

void *Library::symbol(const char *name) const { return dlsym(handle_, name); }

// Reads one-letter codes separated by commas, each with an optional leading dot: "C,.I" gives a
// required C and an optional I. After a comma the loop insists on another code, so "C," throws.
std::vector<ParamSpec> parseParamTypes(std::string_view types)
{
    std::vector<ParamSpec> params;
    if (types.empty())
        return params;
    std::size_t at = 0;
    while (true) {
        ParamSpec p;
        if (at < types.size() && types[at] == '.') {
            p.optional = true;
            ++at;
        }
        if (at >= types.size() || std::string_view("ICLR?").find(types[at]) == std::string_view::npos)
            throw HostKitError("bad parameter types \"" + std::string(types) + "\"");
        p.type = types[at++];
        if (!params.empty() && params.back().optional && !p.optional)
            throw HostKitError("bad parameter types \"" + std::string(types) +
                               "\": a required parameter after an optional one");
        params.push_back(p);
        if (at == types.size())
            return params;
        if (types[at] != ',')
            throw HostKitError("bad parameter types \"" + std::string(types) + "\"");
        ++at;
    }
}

std::size_t FunctionInfo::requiredCount() const
{
    std::size_t n = 0;
    for (const ParamSpec &p : params)
        if (!p.optional)
            ++n;
    return n;
}

std::vector<FunctionInfo> readFunctionTable(const FunctionTableHeader *table)
{
    if (!table)
        throw HostKitError("the library gave no function table");
    // A null entries pointer is accepted only with a count of zero.
    if (table->count < 0 || (table->count > 0 && !table->entries))
        throw HostKitError("the library's function table is malformed");
    std::vector<FunctionInfo> functions;
    for (int k = 0; k < table->count; ++k) {
        const FunctionEntry &e = table->entries[k];
        if (!e.name || !e.entry)
            throw HostKitError("function table entry " + std::to_string(k) +
                               " has no name or no entry");
        FunctionInfo f;
        f.name = e.name;
        f.entry = e.entry;
        f.parameterCount = e.parameterCount;
        f.types = e.types ? e.types : "";
        f.params = parseParamTypes(f.types);
        functions.push_back(std::move(f));
    }
    return functions;
}

} // namespace pelion::hostkit
