/*
 * Checks how the text that describes a serial line is split into a scheme, a target and options.
 * Each row of the value list holds a text and the parts expected from it, and the single
 * parameterised test parses the text and compares field by field. A recognised scheme comes back
 * in lower case; a path or an unknown scheme leaves the scheme empty and the whole text as the
 * target.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/backend.h"

namespace {

using pelion::platform::comm::LineOption;
using pelion::platform::comm::ParseLineSpec;

struct Case {
    std::string text;
    std::string scheme;
    bool hasTarget;
    std::string target;
    std::vector<std::pair<std::string, std::string>> options;
};

class LineSpecs : public ::testing::TestWithParam<Case> {};

TEST_P(LineSpecs, SplitIntoSchemeTargetAndOptions) {
    const Case &c = GetParam();
    auto spec = ParseLineSpec(4, c.text);
    EXPECT_EQ(spec.comNumber, 4);
    EXPECT_EQ(spec.text, c.text);
    EXPECT_EQ(spec.scheme, c.scheme);
    EXPECT_EQ(spec.hasTarget, c.hasTarget);
    EXPECT_EQ(spec.target, c.target);
    std::vector<std::pair<std::string, std::string>> options;
    // Copied into pairs so that the list can be compared, and printed on failure, in one step; the
    // order of the options counts.
    for (const LineOption &option : spec.options) options.emplace_back(option.name, option.value);
    EXPECT_EQ(options, c.options);
}

// "loop" and "loop:" differ only in hasTarget, as both targets are empty. In "flag&&drop=" the
// empty piece between the ampersands yields no option, and a missing value and an empty one both
// give "". A '?' or ':' inside a path splits nothing.
INSTANTIATE_TEST_SUITE_P(
    Values, LineSpecs,
    ::testing::Values(Case{"loop", "loop", false, "", {}},
                      Case{"LOOP", "loop", false, "", {}},
                      Case{"loop:", "loop", true, "", {}},
                      Case{"tcp:example.org:2323", "tcp", true, "example.org:2323", {}},
                      Case{"cable:demo?pace=1&errors=1e-4", "cable", true, "demo",
                           {{"pace", "1"}, {"errors", "1e-4"}}},
                      Case{"cable:x?flag&&drop=", "cable", true, "x", {{"flag", ""}, {"drop", ""}}},
                      Case{"loop?speed=9600", "loop", false, "", {{"speed", "9600"}}},
                      Case{"/dev/ttyUSB0", "", false, "/dev/ttyUSB0", {}},
                      Case{"./loop", "", false, "./loop", {}},
                      Case{"/dev/serial/by-id/usb-x:y?z", "", false, "/dev/serial/by-id/usb-x:y?z", {}},
                      Case{"nosuch:thing", "", false, "nosuch:thing", {}}));

}  // namespace
