// The library's result codes, their names, and the translation of the
// driver's error returns.
#pragma once

#include <cstdint>

namespace pelion {

using ResultCode = std::int16_t;

enum : ResultCode {
    PLCSUCCESSFUL = 0,
    PLCINVALIDPARAMETER = -500,
    PLCQUEUEISFULL = -499,
    PLCQUEUEISEMPTY = -498,
    PLCINVALIDPORT = -497,
    PLCNOUARTPRESENT = -496,
    PLCNOINTAVAILABLE = -495,
    PLCNOINTSPECIFIED = -494,
    PLCNOMEMORY = -493,
    PLCTIMEDOUT = -492,
    PLCABORT = -491,
    PLCNOTFOUND = -490,
    PLCNOCARRIER = -489,
    PLCUNABLETOOPENFILE = -488,
    PLCBADBLOCKCHECK = -487,
    PLCNOREMOTERESPONSE = -486,
    PLCLOCALABORT = -485,
    PLCREMOTEABORT = -484,
    PLCBADBLOCKNUMBER = -483,
    PLCBLOCKFRAMINGERROR = -482,
    PLCRECEIVEQUEUETOOSMALL = -481,
    PLCEOTDETECTED = -480,
    PLCMAXLENGTHREACHED = -479,
    PLCTERMINATORREACHED = -478,
    PLCQUEUEWENTEMPTY = -477,
    PLCFEATURENOTAVAILABLE = -476,
    PLCFILEWRITEERROR = -475,
    PLCFILECLOSEERROR = -474,
    PLCFILEEXISTS = -473,
    PLCFILESEEKERROR = -472,
    PLCZMEXNEWER = -471,
    PLCZMDATELENMATCH = -470,
    PLCZMNEWFILESMALLER = -469,
    PLCZMFILESKIPPED = -468,
    PLCZMBADHEXDIGIT = -467,
    PLCZMBADESCAPE = -466,
    PLCZMGARBLEDPACKET = -465,
    PLCREXMITACKEDBLOCK = -463,
    PLCUNDEFINEDERROR = -1,
};

// The PLC name of a code; "No Error" for a positive one.
const char *ResultCodeName(std::int16_t code);
// Driver error returns to result codes; other values pass unchanged.
std::int32_t MapCommError(std::int32_t value);

}  // namespace pelion
