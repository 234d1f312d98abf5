// The library's own HostRequest, the callback path and abandoning a call.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "pelion/lck.h"

namespace pelion {

// Thrown after a host callback returns from a raised host error; only
// DISPATCHAPI catches it, so it never crosses a host frame.
struct HostAbandon {};

// The one request record the library uses for every service call.
HostRequest &LibraryRequest();

// Runs the callback path for the service whose code and words are already in
// LibraryRequest(): calls the current instance's callback, selects the
// caller's instance again, and abandons the running function when the
// service raised a host error.
void RunService();

// A service call with up to four argument words; further words go through
// SetExtWords first.  Returns the result word A.
std::int64_t ServiceCall(std::int64_t code, std::int64_t a = 0, std::int64_t b = 0,
                         std::int64_t c = 0, std::int64_t d = 0);
// Sets extLength and the ext words of the next service call.
void SetExtWords(std::initializer_list<std::int64_t> words);

}  // namespace pelion
