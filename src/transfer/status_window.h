// The progress window of the XMODEM and YMODEM transfers: a host window of
// 13 rows by 40 columns with labels down its left side and the transfer's
// values beside them, kept up to date at every step of the engines, held
// for a few seconds at the end and then released.
#pragma once

#include <cstdint>

#include "transfer/transfer_record.h"

namespace pelion {

// The double-line box drawn around the library's windows (code page 437):
// horizontal, horizontal, vertical, vertical, then the four corners, twice.
inline constexpr std::uint8_t kWindowBorder[16] = {0xCD, 0xCD, 0xBA, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC,
                                                   0xCD, 0xCD, 0xBA, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC};

// The progress hook of the transfers.  Opens the window at the first file's
// start, clears and refills its values for each further file of a batch,
// and at the end of a transfer that is not a batch (or at a batch's own
// final call, made with the single-file kind 1) shows the outcome, holds
// the window for the record's hold seconds (a key ends the hold early) and
// releases it.  Writes only charHeight, charWidth and statusWindow of the
// record.  Returns 1.
int StatusWindow(TransferRecord &record);

}  // namespace pelion
