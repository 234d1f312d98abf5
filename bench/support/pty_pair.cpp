#include "support/pty_pair.h"

#include <chrono>
#include <thread>

#include "support/failure.h"
#include "support/timing.h"

namespace pelion::bench {

namespace fs = std::filesystem;

namespace {

constexpr double kLinkLimitSeconds = 5;

// Where socat is to make a link: a link left by an earlier socat, killed
// before it could remove it, could pass for the new one.
std::string Unused(const fs::path &link) {
    fs::remove(link);
    return link.string();
}

std::vector<std::string> SocatWords(const std::vector<std::string> &options, const std::string &a,
                                    const std::string &b) {
    std::vector<std::string> words = {"socat"};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back("pty,raw,echo=0,link=" + a);
    words.push_back("pty,raw,echo=0,link=" + b);
    return words;
}

}  // namespace

PtyPair::PtyPair(const fs::path &directory, const std::vector<std::string> &socatOptions)
    : a_(Unused(directory / "a")), b_(Unused(directory / "b")), socat_(SocatWords(socatOptions, a_, b_)) {
    Clock::time_point start = Clock::now();
    while (!fs::exists(a_) || !fs::exists(b_)) {
        if (Since(start) > kLinkLimitSeconds) Fail("socat made no pseudo-terminal pair");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace pelion::bench
