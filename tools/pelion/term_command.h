// `pelion term`: a terminal session on a line, run by the program itself
// on the library's functions: what arrives is shown as the chosen
// terminal shows it (and appended to the log), keys go out as that
// terminal sends them, and a ZMODEM sender that starts is answered by a
// receive into the current directory.  Ctrl-] opens the session's prompt.
#pragma once

#include "options.h"

namespace pelion::cli {

// Returns the exit status: 0 when the session was ended from its prompt,
// 1 when the line could not be opened, 2 for a usage error.
int runTerm(const Options &options);

} // namespace pelion::cli
