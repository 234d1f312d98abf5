// Block checks over a character argument, read in place from the host's
// block for the length the argument carries (zero bytes included).
#include <cstdint>
#include <string_view>

#include "host/functions.h"
#include "host/params.h"
#include "host/returns.h"
#include "util/checksum.h"

namespace pelion {

void PLCKSUMBUF(ParamBlock *block) {
    std::string_view data = Params(block).chars(0);
    HostRetInt(Checksum8(data.data(), data.size()));
}

void PLCXORBUF(ParamBlock *block) {
    std::uint8_t check = 0;
    for (char c : Params(block).chars(0)) check ^= static_cast<std::uint8_t>(c);
    HostRetInt(check);
}

void PLCRCBUF(ParamBlock *block) {
    std::string_view data = Params(block).chars(0);
    HostRetInt(Crc16(data.data(), data.size()));
}

}  // namespace pelion
