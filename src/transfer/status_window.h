// The progress window of the XMODEM and YMODEM transfers: a host window of
// 13 rows by 40 columns with labels down its left side and the transfer's
// values beside them, kept up to date as the engines go (progress at most
// once per clock tick), held for a few seconds at the end and released.
#pragma once

#include "transfer/transfer_record.h"

namespace pelion {

// The progress hook of the transfers.  Opens the window at the first file's
// start, clears and refills its values for each further file of a batch,
// and at the end of a transfer that is not a batch (or at a batch's own
// final call, made with the single-file kind 1) shows the outcome, holds
// the window for the record's hold seconds (a key ends the hold early) and
// releases it.  A call with lastStatus set is a message, drawn at once;
// progress within a tick of the last drawing is kept in the record and
// drawn by the record's pace later, always before the next other call
// draws.  Writes only charHeight, charWidth, statusWindow, owedProgress
// and the pace's drawing state of the record.  Returns 1.
int StatusWindow(TransferRecord &record);

}  // namespace pelion
