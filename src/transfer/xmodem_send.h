// Sending a file with XMODEM: framing one block, and the three send
// engines (128-byte blocks, 1024-byte blocks, and streaming without
// acknowledgements), which the YMODEM batch sender also runs per file.
#pragma once

#include "transfer/transfer_record.h"

namespace pelion {

// Frames the block whose data is in the frame buffer (number, size, check
// mode and kind from the record) and hands it to the driver; false when
// the line stopped taking it (see WaitTransmitRoom).
bool SendBlock(TransferRecord &record);

// Each expects the file open at position 0 in fileHandle, fileSize, flags,
// retryLimit and progressHook set, and gives the transfer's result.
ResultCode XmodemSend(TransferRecord &record);        // 128-byte blocks
ResultCode XmodemSend1K(TransferRecord &record);      // 1024-byte blocks, 128 for the tail
ResultCode XmodemSendStream(TransferRecord &record);  // as XmodemSend1K, unacknowledged

}  // namespace pelion
