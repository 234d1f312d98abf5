/*
 * Opens and closes the line through library calls made by name in the session, and turns a result
 * code into a message on standard error.
 */
#include "line_use.h"

#include <iostream>

#include "reference/result_codes.h"

namespace pelion::cli {

namespace {

// A call that failed and one that returned something other than an integer both become -1, so
// callers need only compare with 0.
int resultOf(const hostkit::CallResult &result)
{
    return !result.failed() && result.isInteger() ? result.asInteger() : -1;
}

} // namespace

void reportResult(const std::string &what, int code)
{
    std::cerr << "pelion: " << what << ": ";
    if (const reference::ResultCodeInfo *info = reference::findResultCode(code))
        std::cerr << info->name << ": " << info->meaning << "\n";
    else
        std::cerr << "result " << code << "\n";
    std::cerr.flush();
}

bool openLine(Session &session, const Options &options)
{
    using hostkit::Arg;
    // Ports count from 0 in the library's calls and from 1 in messages: port 0 is COM1.
    const std::string port = "COM" + std::to_string(options.port + 1);
    const int opened = resultOf(session.call(
        "PLOPENCOM", {Arg::integer(options.port), Arg::integer(kQueueSize), Arg::integer(kQueueSize),
                      Arg::integer(0)}));
    if (opened != 0) {
        reportResult("cannot open " + port, opened);
        return false;
    }
    if (options.baud == 0)
        return true;
    const int set = resultOf(session.call(
        "PLSETBAUD", {Arg::integer(options.port), Arg::integer(static_cast<std::int32_t>(options.baud))}));
    if (set == 0)
        return true;
    reportResult(port + " cannot run at " + std::to_string(options.baud), set);
    // The port is already open here; closing it means a caller that gets false has nothing to
    // close.
    closeLine(session, options);
    return false;
}

void closeLine(Session &session, const Options &options)
{
    session.call("PLCLOSECOM", {hostkit::Arg::integer(options.port), hostkit::Arg::integer(0)});
}

} // namespace pelion::cli
