// `pelion help [NAME]`: the reference on standard output.
#pragma once

#include <string>

namespace pelion::cli {

// The index for an empty topic, else the topic's help.  Returns the exit
// status: 2 for a name the reference does not know.
int showHelp(const std::string &topic);

} // namespace pelion::cli
