// The receiving side of ZMODEM: invites the sender, takes each file it
// offers (or refuses it by the sender's file management request and the
// local copy), receives the data with crash recovery, writes and dates the
// file, and answers the sender's end.
#pragma once

#include "transfer/zmodem_record.h"

namespace pelion {

// The whole receive on a prepared record: the result PLRZMODEM hands back.
ResultCode ZmodemReceive(ZmodemRecord &record);

}  // namespace pelion
