/*
 * Answers a call with the integer PLCFEATURENOTAVAILABLE and reads none of its parameters.
 */
#include "comm/result_codes.h"
#include "host/functions.h"
#include "host/returns.h"

namespace pelion {

void NotAvailable(ParamBlock *) { HostRetInt(PLCFEATURENOTAVAILABLE); }

}  // namespace pelion
