// --port: which line is behind a port, put where the driver reads it.
#pragma once

#include <string>

namespace pelion::cli {

// Reads "COMn=SPEC" (or, where bareMeansCom1, a SPEC alone for COM1): sets
// PELION_COMn to SPEC, and PELION_PORTS to n when the driver would have
// fewer ports.  Returns the port's number (n - 1).  Throws UsageError for
// a COMn outside 1 to 256 and for a SPEC the driver would not understand,
// with the list of the kinds of line it does understand.
int choosePort(const std::string &value, bool bareMeansCom1);

// The kinds of line, one to a line, for help and messages.
std::string lineKindsText();

} // namespace pelion::cli
