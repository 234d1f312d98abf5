// The program's reference of the library checked against the library
// itself, so that neither can change without the other.
#include <gtest/gtest.h>

#include <memory>

#include "pelion/hostkit/host.h"
#include "reference/result_codes.h"

namespace pelion::reference {
namespace {

class ReferenceAgainstLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        hostkit::HostOptions options;
        options.libraryPath = PELION_LIBRARY_FILE;
        options.nativeWindows = false;
        host_ = std::make_unique<hostkit::Host>(options);
        ASSERT_FALSE(host_->load().failed());
    }
    void TearDown() override { host_->unload(); }

    std::string libraryName(int code)
    {
        return host_->call("PLERRTOTXT", {hostkit::Arg::integer(code), hostkit::Arg::integer(0)}).asText();
    }

    std::unique_ptr<hostkit::Host> host_;
};

// Every value the library names is in the table under that name, and no
// value of the table falls back to the library's name for unknown codes.
TEST_F(ReferenceAgainstLibrary, ResultCodesAreTheLibrarysNames)
{
    for (int value = -600; value <= 0; ++value) {
        const std::string name = libraryName(value);
        const ResultCodeInfo *code = findResultCode(value);
        if (name == "PLCUNDEFINEDERROR" && value != -1) {
            EXPECT_EQ(code, nullptr) << value << " has no name in the library";
            continue;
        }
        ASSERT_NE(code, nullptr) << value << " " << name;
        EXPECT_EQ(code->name, name);
        EXPECT_FALSE(code->meaning.empty()) << name;
        EXPECT_EQ(findResultCode(name), code);
    }
    EXPECT_EQ(findResultCode("plctimedout"), findResultCode(-492));
    EXPECT_EQ(findResultCode("PLCNOSUCHCODE"), nullptr);
}

} // namespace
} // namespace pelion::reference
