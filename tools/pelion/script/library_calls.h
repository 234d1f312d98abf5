// Calls of library functions by name from scripts, through the host kit.
//
// A script's variables are its own; a variable passed by reference (@name,
// a whole array too) is copied into the host's variables before the call,
// where the library reaches it, and what the library stored in it is
// copied back after.  Numbers are passed as integers, cut towards zero.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pelion/hostkit/host.h"
#include "source.h"
#include "values.h"

namespace pelion::script {

struct CallArgument {
    ScriptValue value;     // an argument by value
    std::string reference; // the variable passed by reference, else empty
    Position position;
};

class LibraryCalls {
public:
    explicit LibraryCalls(hostkit::Host &host) : host_(host) {}

    // The library function of that name (any case), or nullptr.
    const hostkit::FunctionInfo *find(std::string_view name) const { return host_.function(name); }
    // Checks the arguments against the function's parameters, calls it and
    // returns its result (Nil when it returned none).  Throws ScriptError:
    // Runtime for arguments the function does not take, Host for a host
    // error the library raised.
    ScriptValue call(const hostkit::FunctionInfo &function, const std::vector<CallArgument> &arguments,
                     VariableStore &variables, Position position);

    // Runs just before every call, with what is passed.
    using BeforeCall = std::function<void(const hostkit::FunctionInfo &, const std::vector<hostkit::Arg> &)>;
    void setBeforeCall(BeforeCall beforeCall) { beforeCall_ = std::move(beforeCall); }
    // Runs after every call, however it ended (the program redraws then).
    void setAfterCall(std::function<void()> afterCall) { afterCall_ = std::move(afterCall); }

private:
    hostkit::Host &host_;
    BeforeCall beforeCall_;
    std::function<void()> afterCall_;
};

// A host error as the program reports it: the function, the error's
// number and what it means to this host, or the library's text.
std::string describe(const hostkit::HostError &error);

} // namespace pelion::script
