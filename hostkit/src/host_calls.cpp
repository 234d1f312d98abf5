// The Host's calls of library functions: building the ParamBlock, the call
// request, and the result the function handed back.
#include <cstring>
#include <utility>

#include "pelion/hostkit/host.h"

namespace pelion::hostkit {

namespace {

// Only 'R' accepts a reference, and every other letter refuses one. An unknown letter takes any
// by-value argument, even one without a value, which invoke then rejects.
bool fits(const ParamSpec &p, const Arg &a)
{
    if (p.type == 'R')
        return a.isReference();
    if (a.isReference())
        return false;
    switch (p.type) {
    case 'I':
        return a.byValue().isInteger();
    case 'L':
        return a.byValue().isLogical();
    case 'C':
        return a.byValue().isText();
    default:
        return true;
    }
}

// The kind of argument a type letter wants, for messages.
std::string_view wanted(char type)
{
    switch (type) {
    case 'I':
        return "an integer";
    case 'L':
        return "a logical";
    case 'C':
        return "text";
    case 'R':
        return "a reference (@variable)";
    default:
        return "a value";
    }
}

// Shares its words with wanted(), so a message reads "must be an integer, not text".
std::string_view kindOf(const Arg &a)
{
    if (a.isReference())
        return wanted('R');
    switch (a.byValue().type()) {
    case ValueType::Integer:
        return wanted('I');
    case ValueType::Logical:
        return wanted('L');
    case ValueType::Character:
        return wanted('C');
    case ValueType::None:
        break;
    }
    return "nothing";
}

} // namespace

CallResult Host::call(std::string_view name, const std::vector<Arg> &args)
{
    requireRegistered();
    const FunctionInfo *f = function(name);
    if (!f)
        throw HostKitError("the library has no function " + std::string(name));
    return call(*f, args);
}

CallResult Host::call(const FunctionInfo &function, const std::vector<Arg> &args)
{
    check(function, args);
    return invoke(function, args);
}

// Skips the comparison with the declared parameters; the limits in invoke, on the number of
// arguments and on arguments without a value, still hold.
CallResult Host::callUnchecked(const FunctionInfo &function, const std::vector<Arg> &args)
{
    return invoke(function, args);
}

// The counts are tested first, which keeps f.params[k] in range in the loop. With three
// parameters, one of them required, one to three arguments pass.
void Host::check(const FunctionInfo &f, const std::vector<Arg> &args) const
{
    if (args.size() > f.params.size())
        throw HostKitError(f.name + " takes at most " + std::to_string(f.params.size()) +
                           " argument(s), " + std::to_string(args.size()) + " given");
    if (args.size() < f.requiredCount())
        throw HostKitError(f.name + " needs " + std::to_string(f.requiredCount()) +
                           " argument(s), " + std::to_string(args.size()) + " given");
    for (std::size_t k = 0; k < args.size(); ++k)
        if (!fits(f.params[k], args[k]))
            throw HostKitError(f.name + ": argument " + std::to_string(k + 1) + " must be " +
                               std::string(wanted(f.params[k].type)) + ", not " +
                               std::string(kindOf(args[k])));
}

// Converts the arguments into a ParamBlock, sends the call with a CallFrame on the stack for the
// services to fill, then turns that frame into the result. Calls may nest when a hook calls the
// library, each with its own frame.
CallResult Host::invoke(const FunctionInfo &function, const std::vector<Arg> &args)
{
    requireRegistered();
    if (args.size() > LCK_MAX_PARAMS)
        throw HostKitError(function.name + ": at most " + std::to_string(LCK_MAX_PARAMS) +
                           " arguments can be passed");

    // Blocks of character arguments, freed after the call however it ends.
    struct Blocks {
        // The destructor does the freeing, so blocks already made for earlier arguments are
        // returned even when a later argument throws.
        Host &host;
        std::vector<std::uint16_t> indexes;
        ~Blocks()
        {
            for (std::uint16_t i : indexes)
                host.freeBlock(i);
        }
    } blocks{*this, {}};

    ParamBlock params{};
    params.count = static_cast<std::uint16_t>(args.size());
    for (std::size_t k = 0; k < args.size(); ++k) {
        const Arg &a = args[k];
        if (a.isReference()) {
            HostLocator loc{};
            // Declaring the variable first gives it an identifier the library can store through.
            // ref("A", 3) becomes A's id with count 1 and subscript 3; ref("A") has count 0 and
            // subscript 0.
            loc.id = variables_.declare(a.variable()).id;
            loc.subscriptCount = a.subscript() == 0 ? 0 : 1;
            loc.subscript1 = a.subscript();
            params.p[k].loc = loc;
            continue;
        }
        const Value &v = a.byValue();
        HostValue hv{};
        switch (v.type()) {
        case ValueType::Integer:
            hv.type = 'I';
            hv.width = v.width();
            hv.integer = v.asInteger();
            break;
        case ValueType::Logical:
            hv.type = 'L';
            // A logical travels in the length field, as 1 or 0.
            hv.length = v.asLogical() ? 1 : 0;
            break;
        case ValueType::Character: {
            const std::string &bytes = v.asText();
            std::uint16_t index = allocateBlock(bytes);
            if (index == 0)
                throw HostKitError(function.name + ": no block for argument " +
                                   std::to_string(k + 1));
            blocks.indexes.push_back(index);
            hv.type = 'C';
            // The cast loses nothing, because allocateBlock refuses more than 65535 bytes.
            hv.length = static_cast<std::uint16_t>(bytes.size());
            hv.handle = index;
            break;
        }
        case ValueType::None:
            throw HostKitError(function.name + ": argument " + std::to_string(k + 1) +
                               " has no value");
        }
        params.p[k].val = hv;
    }

    HostRequest r = newRequest(LCK_REQ_CALL);
    r.entry = reinterpret_cast<void *>(function.entry);
    std::memcpy(r.ext, &params, sizeof params);

    // Must be in place before the send: the services that return a value or raise an error write
    // to the innermost frame.
    frames_.push_back(CallFrame{function.name, {}, {}, {}});
    send(r);
    CallFrame frame = std::move(frames_.back());
    frames_.pop_back();
    // Blocks the library handed over with its results. Their bytes were copied when the service
    // was decoded, so freeing them does not touch the result.
    for (std::uint16_t i : frame.resultBlocks)
        freeBlock(i);

    CallResult result;
    // Assigns only the Value part of the CallResult; the error is set separately.
    if (frame.result)
        static_cast<Value &>(result) = *frame.result;
    result.error = frame.error;
    // Reset to none by a call without an error, while errors_ keeps growing.
    lastError_ = frame.error;
    if (frame.error)
        errors_.push_back(*frame.error);

    // An exception from a hook waits until no call is running, so a nested call still returns its
    // result normally. The exchange clears it, so that it is thrown once and does not surface
    // again after the next call.
    if (hookFailure_ && frames_.empty())
        std::rethrow_exception(std::exchange(hookFailure_, nullptr));
    return result;
}

} // namespace pelion::hostkit
