/*
 * Starts a peer program on a line, opened directly or reached through socat. Either way own ends
 * up as one two-way descriptor, which the program takes as both 0 and 1.
 */
#include "support/line_peer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "comm/unique_fd.h"
#include "support/failure.h"

namespace pelion::bench {

using platform::comm::UniqueFd;

LinePeer::LinePeer(const std::string &line, const std::vector<std::string> &argv, Attachment attachment,
                   const std::string &directory, const std::vector<std::string> &socatOptions) {
    UniqueFd own;  // the peer's standard input and output
    if (attachment == Attachment::Direct) {
        // O_NOCTTY keeps the line from becoming the benchmark's controlling terminal.
        own.Reset(open(line.c_str(), O_RDWR | O_NOCTTY));
        if (!own.Valid()) Fail("cannot open " + line + ": " + std::strerror(errno));
    } else {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
            Fail(std::string("no socket pair: ") + std::strerror(errno));
        UniqueFd relayed(pair[0]);
        own.Reset(pair[1]);
        std::vector<std::string> words = {"socat"};
        words.insert(words.end(), socatOptions.begin(), socatOptions.end());
        // This is the number that relayed gets in socat's setup below; the two must agree.
        words.push_back("FD:3");
        words.push_back("OPEN:" + line + ",raw,echo=0");
        relay_.emplace(words, ChildSetup{.descriptors = {{3, relayed.Get()}}});
    }
    // If this start throws, relay_ is already built and its destructor ends socat.
    program_.emplace(argv, ChildSetup{.directory = directory, .descriptors = {{0, own.Get()}, {1, own.Get()}}});
}

}  // namespace pelion::bench
