#include "comm/result_codes.h"

#include <gtest/gtest.h>

#include "pelion/platform/comm.h"

namespace pelion {
namespace {

TEST(MapCommError, TranslatesTheDriverErrorsAndPassesOtherValues) {
    struct Case {
        std::int32_t driver;
        std::int32_t result;
    } cases[] = {
        {0, PLCSUCCESSFUL},          {IE_BADID, PLCINVALIDPORT},
        {IE_OPEN, PLCNOUARTPRESENT}, {IE_NOPEN, PLCNOUARTPRESENT},
        {IE_MEMORY, PLCNOMEMORY},    {IE_DEFAULT, PLCINVALIDPARAMETER},
        {IE_HARDWARE, PLCNOUARTPRESENT}, {IE_BYTESIZE, PLCINVALIDPARAMETER},
        {IE_BAUDRATE, PLCINVALIDPARAMETER},
        // Values the table does not name pass unchanged: the unnamed
        // driver codes, codes below -12, and positive masks and counts.
        {-6, -6}, {-7, -7}, {-9, -9}, {-13, -13}, {16, 16}, {0x8000, 0x8000},
    };
    for (const Case &c : cases) EXPECT_EQ(MapCommError(c.driver), c.result) << c.driver;
}

}  // namespace
}  // namespace pelion
