// `pelion send` and `pelion receive`: one file transfer on a line, with the
// status window on a terminal and a progress line on standard error
// otherwise.
#pragma once

#include "options.h"

namespace pelion::cli {

// Returns the exit status: 0 when every file went, 1 when the transfer (or
// opening the line) failed, 2 for what the command line got wrong.
int runTransfer(const Options &options);

} // namespace pelion::cli
