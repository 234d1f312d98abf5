// The host through which the library-level targets call the library, as
// any host would: the host kit with the library file of this build, loaded
// afresh for every input, and a scratch directory of the process for the
// files and cable sockets an input makes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pelion/hostkit/host.h"

namespace pelion::fuzz {

// The virtual clock's tick count when a session starts.
constexpr std::uint32_t kSessionStart = 100000;

// A directory of this process under $TMPDIR (else /tmp), made on first
// use and removed with what it holds when the process exits.
const std::string &ScratchDirectory();
// A folder of the scratch directory, made when missing.
std::string ScratchFolder(const std::string &name);

// The library loaded (PLLOADLIBRARY) by a new host for the life of the
// object, and unloaded at its end, so that every input starts from a fresh
// load.  Ports 0 and 1 (COM1, COM2) are the two ends of one in-process
// cable; the virtual clock runs from the same moment for every input; the
// process keeps its wall-clock time in UTC; message boxes and beeps are
// swallowed.
class LibrarySession {
public:
    LibrarySession();
    ~LibrarySession();
    LibrarySession(const LibrarySession &) = delete;
    LibrarySession &operator=(const LibrarySession &) = delete;

    hostkit::Host &host() { return *host_; }
    // A call; the process stops with a message when the function raises a
    // host error, which no function given these arguments should.
    hostkit::CallResult call(std::string_view function, const std::vector<hostkit::Arg> &args);
    // The same for a function that returns an integer.
    std::int32_t integer(std::string_view function, const std::vector<hostkit::Arg> &args);

private:
    std::unique_ptr<hostkit::Host> host_;
};

}  // namespace pelion::fuzz
