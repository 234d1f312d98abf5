// The register behind RemoveMadePaths: a port notes each path it makes and
// forgets it when it removes the path itself.
#pragma once

#include <string>

namespace pelion::platform::comm {

// Notes path, made by this process; when linkTarget is not empty the path
// is a symbolic link that is removed only while it still points there.
// Returns the note's number for ForgetMadePath, -1 when the register is
// full (the path is then left to its port alone).
int NoteMadePath(const std::string &path, const std::string &linkTarget = {});
void ForgetMadePath(int note);

}  // namespace pelion::platform::comm
