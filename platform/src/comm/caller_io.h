// The driver's side of the caller's idle wait: the open ports whose line
// the caller reads itself while it waits (see PortLink's caller lease).
#pragma once

namespace pelion::platform::comm {

// Brings the idle wait's set of lines (WatchLine, UnwatchLine) up to date
// with the open ports whose line the caller may read now, and leases each
// line in the set to the caller for the wait; true when there is any.
bool CallerWatch();
// Reads what port id's line holds into its receive queue: the wait found
// the line readable.
void CallerServe(int id);

}  // namespace pelion::platform::comm
