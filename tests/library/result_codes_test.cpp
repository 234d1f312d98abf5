// The names PLERRTOTXT gives result codes.
#include "support/library_fixture.h"

namespace pelion::testing {
namespace {

using ResultCodesTest = LibraryTest;

// Runs a table of result codes through PLERRTOTXT and compares the text that comes back. Zero and
// the negative codes in the table have names of their own, positive values read "No Error", and a
// negative code without a name falls back to the text of -1. The test after it covers codes wider
// than 16 bits.
TEST_F(ResultCodesTest, EveryCodeHasItsName) {
    // The last rows probe the edges: 32767 and -32768 are the 16-bit limits, -501 lies just below
    // the lowest named code, and -464 is a gap between two named ones.
    struct Case {
        int code;
        const char *name;
    } cases[] = {
        {0, "PLCSUCCESSFUL"}, {-500, "PLCINVALIDPARAMETER"}, {-499, "PLCQUEUEISFULL"},
        {-498, "PLCQUEUEISEMPTY"}, {-497, "PLCINVALIDPORT"}, {-496, "PLCNOUARTPRESENT"},
        {-495, "PLCNOINTAVAILABLE"}, {-494, "PLCNOINTSPECIFIED"}, {-493, "PLCNOMEMORY"},
        {-492, "PLCTIMEDOUT"}, {-491, "PLCABORT"}, {-490, "PLCNOTFOUND"},
        {-489, "PLCNOCARRIER"}, {-488, "PLCUNABLETOOPENFILE"}, {-487, "PLCBADBLOCKCHECK"},
        {-486, "PLCNOREMOTERESPONSE"}, {-485, "PLCLOCALABORT"}, {-484, "PLCREMOTEABORT"},
        {-483, "PLCBADBLOCKNUMBER"}, {-482, "PLCBLOCKFRAMINGERROR"},
        {-481, "PLCRECEIVEQUEUETOOSMALL"}, {-480, "PLCEOTDETECTED"},
        {-479, "PLCMAXLENGTHREACHED"}, {-478, "PLCTERMINATORREACHED"},
        {-477, "PLCQUEUEWENTEMPTY"}, {-476, "PLCFEATURENOTAVAILABLE"},
        {-463, "PLCREXMITACKEDBLOCK"}, {-475, "PLCFILEWRITEERROR"},
        {-474, "PLCFILECLOSEERROR"}, {-473, "PLCFILEEXISTS"}, {-472, "PLCFILESEEKERROR"},
        {-471, "PLCZMEXNEWER"}, {-470, "PLCZMDATELENMATCH"}, {-469, "PLCZMNEWFILESMALLER"},
        {-468, "PLCZMFILESKIPPED"}, {-467, "PLCZMBADHEXDIGIT"}, {-466, "PLCZMBADESCAPE"},
        {-465, "PLCZMGARBLEDPACKET"}, {-1, "PLCUNDEFINEDERROR"},
        // Positive values are no error; codes without a row fall back.
        {5, "No Error"}, {32767, "No Error"}, {-464, "PLCUNDEFINEDERROR"},
        {-2, "PLCUNDEFINEDERROR"}, {-501, "PLCUNDEFINEDERROR"}, {-32768, "PLCUNDEFINEDERROR"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Text("PLERRTOTXT", {Arg::integer(c.code), Arg::integer(0)}), c.name) << c.code;
}

// Kept at full width, 65073 would be positive and read "No Error".
TEST_F(ResultCodesTest, TheCodeIsReadAsSixteenBits) {
    // 65536 - 463 is -463 in 16 bits.
    EXPECT_EQ(Text("PLERRTOTXT", {Arg::integer(65536 - 463), Arg::integer(9)}),
              "PLCREXMITACKEDBLOCK");
}

}  // namespace
}  // namespace pelion::testing
