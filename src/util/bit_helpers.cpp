// Bitwise operations and byte extraction on the low 16 bits of integers,
// which the host language cannot do itself.  Results are never negative.
#include <cstdint>

#include "host/functions.h"
#include "host/params.h"
#include "host/returns.h"

namespace pelion {
namespace {

std::int32_t Low16(std::int32_t value) { return value & 0xFFFF; }
std::int32_t Low8(std::int32_t value) { return value & 0xFF; }

}  // namespace

void PLBITAND(ParamBlock *block) {
    Params params(block);
    HostRetInt(Low16(params.integer(0)) & Low16(params.integer(1)));
}

void PLBITOR(ParamBlock *block) {
    Params params(block);
    HostRetInt(Low16(params.integer(0)) | Low16(params.integer(1)));
}

void PLHIGHBYTE(ParamBlock *block) { HostRetInt(Low8(Params(block).integer(0) >> 8)); }

void PLLOWBYTE(ParamBlock *block) { HostRetInt(Low8(Params(block).integer(0))); }

void PLMAKEWORD(ParamBlock *block) {
    Params params(block);
    HostRetInt((Low8(params.integer(0)) << 8) | Low8(params.integer(1)));
}

}  // namespace pelion
