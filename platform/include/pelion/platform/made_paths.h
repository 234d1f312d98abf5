// What the driver made in the file system for open ports (the links of
// pty: lines, the sockets of cable: lines), as a host that ends abruptly
// removes it.  A port removes its own when it closes; a process killed by
// a signal does not close its ports, so its signal handler calls this.
#pragma once

namespace pelion::platform {

// Removes each path an open port made that is still the one it made.
// Only async-signal-safe calls: a signal handler may call it.
void RemoveMadePaths();

}  // namespace pelion::platform
