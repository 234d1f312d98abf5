// Receiving a file with XMODEM: the receiver's start handshake, taking one
// block off the line, and the two receive engines (acknowledged and
// streaming), which the YMODEM batch receiver also runs per file.
#pragma once

#include <cstdint>

#include "transfer/transfer_record.h"

namespace pelion {

// Asks the sender to start until a block header arrives (kept in
// pendingByte; 0), or the EOT of an empty file, sent again after a NAK;
// or until about 45 seconds pass (PLCTIMEDOUT); also
// PLCNOCARRIER, PLCREMOTEABORT, PLCLOCALABORT.  An automatic check mode
// becomes CRC-16 or checksum, after the request the header answered.
ResultCode InviteSender(TransferRecord &record);

// Takes one block numbered expected (or a repeat of the one before) into
// the frame buffer and stores its size: 0, PLCREXMITACKEDBLOCK (a repeat),
// PLCEOTDETECTED, or the code of what went wrong.
ResultCode ReceiveBlock(TransferRecord &record, std::uint32_t expected, std::uint16_t dataTimeout,
                        std::uint16_t *blockSize);

// Each expects a file open for writing in fileHandle (and, in a batch,
// fileSize and bytesLeft from the header block), and gives the result.
ResultCode XmodemReceive(TransferRecord &record);
ResultCode XmodemReceiveStream(TransferRecord &record);

}  // namespace pelion
