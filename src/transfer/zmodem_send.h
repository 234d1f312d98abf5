// The sending side of ZMODEM: wakes the receiver, offers every file that
// matches the caller's specification with its file information, streams
// the data from the position the receiver names and goes back when it asks,
// ends each file and the session.
#pragma once

#include "transfer/zmodem_record.h"

namespace pelion {

// The whole send on a prepared record: the result PLTZMODEM hands back.
ResultCode ZmodemSend(ZmodemRecord &record);

}  // namespace pelion
