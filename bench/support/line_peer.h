// A peer program (lrzsz's sz, rz, sx, rx, sb, rb) on one end of a
// pseudo-terminal pair.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace pelion::bench {

// How a peer sits on its line.
enum class Attachment {
    // The pseudo-terminal is its standard input and output.
    Direct,
    // It runs on a socket pair that socat joins to the pseudo-terminal.
    // lrzsz's programs flush their terminal as they exit, which on a
    // pseudo-terminal throws away the last bytes they wrote (sz's "OO");
    // written to a socket, those still arrive.
    Relayed,
};

class LinePeer {
public:
    // Starts argv on line, in directory (empty: the benchmark's);
    // socatOptions are the relay's, before its addresses.
    LinePeer(const std::string &line, const std::vector<std::string> &argv, Attachment attachment,
             const std::string &directory = "", const std::vector<std::string> &socatOptions = {});

    // The peer itself (not its relay).
    ChildProcess &program() { return *program_; }

private:
    // Declared first, so that it ends after the program.
    std::optional<ChildProcess> relay_;
    std::optional<ChildProcess> program_;
};

}  // namespace pelion::bench
