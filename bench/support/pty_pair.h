// Two pseudo-terminals joined by socat: a line between two programs of
// this machine, made fresh for each transfer.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace pelion::bench {

class PtyPair {
public:
    // The pair's ends appear as links at directory/a and directory/b (what
    // an earlier pair left there is removed first); socatOptions go before
    // socat's two addresses.  Fails when the links do not appear within 5 s.
    explicit PtyPair(const std::filesystem::path &directory, const std::vector<std::string> &socatOptions = {});

    const std::string &a() const { return a_; }
    const std::string &b() const { return b_; }

private:
    std::string a_, b_;
    ChildProcess socat_;
};

}  // namespace pelion::bench
