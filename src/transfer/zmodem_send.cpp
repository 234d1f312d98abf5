// The ZMODEM sender and PLTZMODEM.
#include "transfer/zmodem_send.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "comm/waiting.h"
#include "host/functions.h"
#include "transfer/zmodem_crc32.h"
#include "transfer/zmodem_file_info.h"
#include "transfer/zmodem_frames.h"

namespace pelion {
namespace {

constexpr int kWakeAttempts = 13;               // ZRQINIT before the sender gives up
constexpr std::int32_t kWakeByteTicks = 5;      // for each byte of the receiver's answer
constexpr std::uint16_t kWakePauseTicks = 90;   // after an attempt heard nothing
constexpr int kOfferTimeouts = 6;               // waits for the answer to ZFILE
constexpr int kEndTimeouts = 11;                // time-outs of silence after ZEOF that end a file
constexpr int kEndResends = 2;                  // ZEOFs sent again after short silences
constexpr int kAnswerTimeouts = 3;              // time-outs of silence after a ZCRCW that end a file
constexpr std::int16_t kAnswerTicks = 5;        // per character of the answer to a ZCRCW or ZEOF
constexpr std::int16_t kQuickAnswerTicks = 5;   // per character of a header that is due at once
constexpr int kGarbageForSync = 3;              // more stray characters make a ZCRCW
constexpr std::int32_t kStrayByteTicks = 1;
constexpr std::int32_t kXoffTicks = 100;        // how long an XOFF holds the sender at most
constexpr std::uint16_t kDrainTicks = 18;       // input must be quiet this long at the end
constexpr int kSyncRepeatsToShrink = 4;
constexpr std::uint16_t kSmallestBlock = 32;

bool IsXoff(int c) { return c == kXoff || c == (kXoff | 0x80); }

void CloseSent(ZmodemRecord &record) {
    if (record.fileHandle == HFILE_ERROR) return;
    _lclose(record.fileHandle);
    record.fileHandle = HFILE_ERROR;
}

// The file is read ahead into the record's file buffer; false at its end.
bool ReadAhead(ZmodemRecord &record) {
    record.fileBufferAt = record.fileBuffered = 0;
    std::int32_t read = _lread(record.fileHandle, record.fileBuffer, kZmodemFileBufferSize);
    if (read <= 0) return false;
    record.fileBuffered = static_cast<std::uint16_t>(read);
    return true;
}

// The next block: up to count bytes from the position reached, fewer only
// at the end; n tells how many.  They are where the read-ahead holds them
// in one piece, as it nearly always does, else gathered into dataBuffer.
const std::uint8_t *ReadSent(ZmodemRecord &record, std::uint16_t count, std::uint16_t &n) {
    if (record.fileBufferAt == record.fileBuffered) ReadAhead(record);
    if (record.fileBuffered - record.fileBufferAt >= count) {
        const std::uint8_t *block = record.fileBuffer + record.fileBufferAt;
        record.fileBufferAt = static_cast<std::uint16_t>(record.fileBufferAt + count);
        n = count;
        return block;
    }
    std::uint16_t given = 0;
    while (given < count) {
        if (record.fileBufferAt == record.fileBuffered && !ReadAhead(record)) break;
        auto part = static_cast<std::uint16_t>(
            std::min<int>(count - given, record.fileBuffered - record.fileBufferAt));
        std::memcpy(record.dataBuffer + given, record.fileBuffer + record.fileBufferAt, part);
        record.fileBufferAt = static_cast<std::uint16_t>(record.fileBufferAt + part);
        given = static_cast<std::uint16_t>(given + part);
    }
    n = given;
    return record.dataBuffer;
}

// Moves the file to position, dropping what was read ahead; false when the
// file cannot go there.
bool SeekSent(ZmodemRecord &record, std::int32_t position) {
    record.fileBufferAt = record.fileBuffered = 0;
    return _llseek(record.fileHandle, position, FILE_BEGIN) >= 0;
}

// Makes the stream go on from position, sending the file's data from there
// (again); false when the file cannot go there.
bool SendFrom(ZmodemRecord &record, std::int32_t position) {
    if (!SeekSent(record, position)) return false;
    record.bytesDone = record.readPosition = position;
    record.state &= static_cast<std::uint8_t>(~kZmodemEndOfFile);
    return true;
}

// Reads the receiver's bytes up to the next ZPAD (returned), a read that
// gives nothing (its result), or the receiver's cancel: five CAN in a row
// give PLCREMOTEABORT.
int ReadToHeaderStart(ZmodemRecord &record) {
    for (int cancels = 0;;) {
        int c = ReadByteTicks(record, kWakeByteTicks);
        if (c == ZPAD || c <= 0) return c;
        cancels = c == ZDLE ? cancels + 1 : 0;
        if (cancels == kCancelRun) return ReportResult(record, PLCREMOTEABORT);
    }
}

// A header within ticks for each character, the time-out not shown.
int ReceiveHeaderWithin(ZmodemRecord &record, std::int16_t ticks) {
    std::int16_t usual = record.rxTimeout;
    record.rxTimeout = std::min(usual, ticks);
    record.quietResult = PLCTIMEDOUT;
    int r = ReceiveHeader(record);
    record.quietResult = 0;
    record.rxTimeout = usual;
    return r;
}

// Reads headers until one of the receiver's answers comes: its type, or an
// error.  In interrupt mode (a header broke into the stream) any ZACK is
// the answer; otherwise only a ZACK of the position reached.  Each
// character of the answer is allowed ticks; silence gives PLCTIMEDOUT,
// not shown.
int GetInSync(ZmodemRecord &record, bool interrupt, std::int16_t ticks) {
    // A header that broke into the stream is already arriving, and a
    // receiver that repeats itself on ZNAK does so at once: then each
    // character has little time.  Silence means the header was lost (or
    // was none): ZNAK comes back, and the stream goes on where it stands
    // with a fresh header (ZDATA, or ZEOF at the end), which a receiver
    // that wanted something else answers at once.
    bool quick = interrupt;
    for (int retries = record.retryLimit;;) {
        int r = ReceiveHeaderWithin(record, ticks);
        if (quick && r == PLCTIMEDOUT) return ZNAK;
        switch (r) {
        case PLCTIMEDOUT:
        case PLCABORT:
        case PLCNOCARRIER:
        case PLCLOCALABORT:
        case PLCREMOTEABORT: return r;
        case ZRINIT:
        case ZSKIP: CloseSent(record); return r;
        case ZACK:
            record.ackedPosition = record.headerPosition;
            if (interrupt || record.headerPosition == record.bytesDone) return ZACK;
            continue;
        case ZRPOS:
            if (!SendFrom(record, record.headerPosition)) return PLCFILESEEKERROR;
            record.streamCarefully = true;
            record.ackedPosition = record.headerPosition;
            // The same position again and again: the blocks are too long
            // for this line.
            if (record.lastSyncPosition == record.headerPosition && ++record.syncRepeats > kSyncRepeatsToShrink &&
                record.blockLength > kSmallestBlock)
                record.blockLength /= 2;
            record.lastSyncPosition = record.headerPosition;
            return ZRPOS;
        case ZABORT:
        case ZFIN:
        case ZCAN: return PLCREMOTEABORT;
        default:
            if (retries == 0) return r;
            --retries;
            if (ResultCode abort = SendBinaryHeader(record, ZNAK)) return abort;
            quick = true;
            ticks = kQuickAnswerTicks;
        }
    }
}

// What the reverse channel holds while data stream: XOFF holds the sender
// a while, a header start is read as the receiver's answer.  Returns the
// answer's type when one came (ZACK meaning "go on"), else 0.
int ReadReverseByte(ZmodemRecord &record, int &garbage) {
    int c = ReadByteTicks(record, kStrayByteTicks);
    if (IsXoff(c)) {
        ReadByteTicks(record, kXoffTicks);
        ++garbage;
        return 0;
    }
    if (c == ZDLE || c == ZPAD) {
        // The answer's kind of header does not change the frame being
        // sent: its end and any further subpackets keep its CRC.
        std::uint8_t frameCrc = record.state & kZmodemFrameCrc32;
        int r = GetInSync(record, true, kQuickAnswerTicks);
        record.state = static_cast<std::uint8_t>((record.state & ~kZmodemFrameCrc32) | frameCrc);
        return r;
    }
    ++garbage;
    return 0;
}

// The end of the file: ZEOF until the receiver takes it.  ZRINIT when it
// did, ZRPOS when it asks for data again, ZDATA when the stream is to go
// again from where the file now stands, else what ends the file (ZSKIP,
// an error).  A ZEOF or its answer lost on the line costs a short wait,
// after which the ZEOF goes again, and a receiver that took the first
// answers once more.  Silence after kEndResends of them means that the
// receiver is elsewhere in the file, and its request was lost, or that it
// passes over every ZEOF (a receiver that waits out its own time-out,
// which each ZEOF starts again): once, unless an answer came since
// (probed), the stream goes again from the last position the receiver
// confirmed, with a ZCRCW first, which a receiver at any other position
// answers at once with its own.  After that, silence is waited out in
// whole time-outs with no further ZEOF.
int EndFile(ZmodemRecord &record, bool &probed) {
    Notify(record, kStatusProgress);
    const std::int16_t firstWait = std::min(record.rxTimeout, kAnswerTicks);
    std::int16_t wait = firstWait;
    int resends = kEndResends;
    bool send = true;
    std::int32_t quiet = 0;  // ticks of silence in a row
    for (;;) {
        if (ResultCode abort = CheckAbort(record)) return abort;
        if (send) {
            StorePosition(record, record.bytesDone);
            if (ResultCode abort = SendBinaryHeader(record, ZEOF)) return abort;
        }
        int r = GetInSync(record, false, wait);
        if (r == PLCTIMEDOUT) {
            quiet += wait;
            // A file whose length is not what the search found is not
            // waited on for more than one time-out.
            if ((record.bytesDone != record.fileLength && quiet >= record.rxTimeout) ||
                quiet >= kEndTimeouts * record.rxTimeout)
                return ReportResult(record, PLCTIMEDOUT);
            if (resends == 0 && !probed) {
                probed = true;
                if (!SendFrom(record, record.ackedPosition)) return PLCFILESEEKERROR;
                record.lastSyncPosition = record.ackedPosition;
                return ZDATA;
            }
            send = resends-- > 0;
            wait = send ? static_cast<std::int16_t>(std::min<int>(record.rxTimeout, 2 * wait)) : record.rxTimeout;
            continue;
        }
        probed = false;
        quiet = 0;
        wait = firstWait;
        resends = kEndResends;
        send = true;
        if (r == ZACK || r == ZNAK) continue;
        return r;
    }
}

// Streams the file from bytesDone: 0 when the receiver has it all (it
// answered with ZRINIT), ZSKIP, or an error.
int StreamFile(ZmodemRecord &record) {
    record.ackedPosition = 0;
    record.syncRepeats = 0;
    int garbage = 0;
    std::int32_t silent = 0;  // ticks of waiting for the answer to ZCRCW that heard nothing, in a row
    bool probed = false;      // the end of the file went back to the last position confirmed
    std::int32_t furthest = record.bytesDone;  // the end of the data sent
    enum { kSend, kWait, kHandle, kEnd } step = kSend;
    int r = 0;
    for (;;) {
        if (step == kSend) {
            StorePosition(record, record.bytesDone);
            if (ResultCode abort = SendBinaryHeader(record, ZDATA)) return abort;
            step = kEnd;  // unless an answer or a ZCRCW breaks the stream
            for (bool streaming = true; streaming;) {
                std::uint16_t n = 0;
                const std::uint8_t *block = ReadSent(record, record.blockLength, n);
                std::uint8_t end;
                if (n < record.blockLength) {
                    record.state |= kZmodemEndOfFile;
                    end = ZCRCE;
                } else if (garbage > kGarbageForSync || record.readPosition == record.lastSyncPosition) {
                    end = ZCRCW;
                } else {
                    end = ZCRCG;
                }
                Notify(record, kStatusProgress);
                if (ResultCode abort = CheckAbort(record)) return abort;
                if (ResultCode abort = SendDataSubpacket(record, block, n, end)) return abort;
                if (ResultCode abort = CheckAbort(record)) return abort;
                record.bytesDone += n;
                record.readPosition = record.bytesDone;
                furthest = std::max(furthest, record.bytesDone);
                if (end == ZCRCW) {
                    step = kWait;
                    break;
                }
                while (InputWaiting(record)) {
                    if (ResultCode abort = CheckAbort(record)) return abort;
                    r = ReadReverseByte(record, garbage);
                    if (r != 0 && r != ZACK) {
                        // The receiver broke in: end the frame, then answer it.
                        if (ResultCode abort = SendDataSubpacket(record, record.dataBuffer, 0, ZCRCE))
                            return abort;
                        step = kHandle;
                        streaming = false;
                        break;
                    }
                }
                if (streaming && (record.state & kZmodemEndOfFile) != 0) streaming = false;
            }
        }
        if (step == kWait) {
            garbage = 0;
            // The answer is due as soon as the receiver has the subpacket,
            // and waited for a short while only: one lost on the line
            // would hold both ends until the receiver's own time-out.
            // Silence goes on with a fresh ZDATA header, which either
            // answers: the end of the subpacket was lost and the receiver
            // still reads it, or its answer was.  Only a silence as long
            // as kAnswerTimeouts time-outs ends the file.
            std::int16_t wait = std::min(record.rxTimeout, kAnswerTicks);
            r = GetInSync(record, false, wait);
            if (r != PLCTIMEDOUT) {
                silent = 0;
                probed = false;
            } else if ((silent += wait) < kAnswerTimeouts * record.rxTimeout) {
                r = ZNAK;
            } else {
                ReportResult(record, PLCTIMEDOUT);
            }
            step = kHandle;
        }
        if (step == kHandle) {
            // A ZACK beyond the position reached, after a request to go
            // back: the receiver took the data sent since, and has them.
            if (r == ZACK && record.headerPosition > record.bytesDone && record.headerPosition <= furthest) {
                if (!SendFrom(record, record.headerPosition)) return PLCFILESEEKERROR;
                record.ackedPosition = record.headerPosition;
            }
            if (r == ZRPOS || r == ZACK || r == ZNAK) {
                ReportResult(record, PLCBADBLOCKCHECK);
                // What else waits is stale, but for a further header.
                bool again = false;
                while (InputWaiting(record)) {
                    int c = ReadByteTicks(record, kStrayByteTicks);
                    if (IsXoff(c)) {
                        ReadByteTicks(record, kXoffTicks);
                    } else if (c == ZDLE || c == ZPAD) {
                        r = GetInSync(record, true, kQuickAnswerTicks);
                        again = true;
                        break;
                    }
                }
                step = again ? kHandle : kSend;
                continue;
            }
            if (r == ZRINIT) return 0;
            CloseSent(record);
            return r == ZCAN ? PLCREMOTEABORT : r;
        }

        // The end of the file.
        r = EndFile(record, probed);
        if (r == ZRINIT) return 0;
        if (r == ZRPOS) {
            step = kHandle;
        } else if (r == ZDATA) {
            step = kSend;
        } else {
            CloseSent(record);
            return r;
        }
    }
}

// The CRC-32 of the file's first count - 1 bytes (all of it when count is
// 0 or beyond its end), as ZCRC asks; the file is left at its start.
std::uint32_t FileCrc(ZmodemRecord &record, std::int32_t count) {
    std::uint32_t crc = kCrc32Preset;
    SeekSent(record, 0);
    // Each byte read counts one off; the byte that reaches 0 is not taken.
    std::int64_t wanted = count >= 1 ? count - 1 : -1;
    std::uint8_t chunk[kZmodemDataSize];
    while (wanted != 0) {
        std::uint32_t size = wanted < 0 || wanted > kZmodemDataSize ? kZmodemDataSize
                                                                    : static_cast<std::uint32_t>(wanted);
        std::int32_t n = _lread(record.fileHandle, chunk, size);
        if (n <= 0) break;
        crc = Crc32Update(crc, chunk, static_cast<std::size_t>(n));
        if (wanted > 0) wanted -= n;
    }
    SeekSent(record, 0);
    return ~crc;
}

// Offers the file with the subpacket in dataBuffer and answers the
// receiver until it names a start position, skips the file or fails.
int OfferFile(ZmodemRecord &record, std::uint16_t length) {
    int unanswered = 0;  // offers that met silence or a new invitation
    int garbled = 0;     // answers the line garbled
    for (;;) {
        record.txHeader[ZF3] = 0;
        record.txHeader[ZF2] = 0;
        record.txHeader[ZF1] = 0;
        record.txHeader[ZF0] = static_cast<std::uint8_t>(record.fileConversion);
        if (ResultCode abort = SendBinaryHeader(record, ZFILE)) return abort;
        if (ResultCode abort = SendDataSubpacket(record, record.dataBuffer, length, ZCRCW)) return abort;
        for (bool offerAgain = false; !offerAgain;) {
            int r = ReceiveHeader(record);
            Notify(record, kStatusProgress);
            switch (r) {
            case PLCTIMEDOUT:
                if (++unanswered == kOfferTimeouts) return PLCREMOTEABORT;
                offerAgain = true;
                break;
            case ZRINIT: {
                // An invitation: its rest is skipped.  One that another
                // header follows at once was sent before the offer arrived
                // (the answers to ZRQINIT), and that header is the answer.
                // One followed by silence is the receiver's call for the
                // offer, which it missed: waiting on would only meet its
                // next call, sent as its own wait runs out, a little before
                // this one's would.
                int next = ReadToHeaderStart(record);
                if (next == PLCTIMEDOUT) {
                    if (++unanswered == kOfferTimeouts) return PLCREMOTEABORT;
                    offerAgain = true;
                } else if (next < 0) {
                    return next;
                }
                break;
            }
            case ZSKIP: CloseSent(record); return ZSKIP;
            case ZNAK: offerAgain = true; break;
            case PLCBADBLOCKCHECK:
            case PLCZMBADHEXDIGIT:
            case PLCZMBADESCAPE:
            case PLCZMGARBLEDPACKET:
                // A line error, not the receiver's refusal: the offer goes
                // again, up to the retry limit.
                if (++garbled > record.retryLimit) return r;
                offerAgain = true;
                break;
            case ZRPOS: {
                std::int32_t position = record.headerPosition;
                if (position != 0 && !SeekSent(record, position)) return PLCFILESEEKERROR;
                record.bytesDone = record.readPosition = position;
                // Not a ZRPOS to obey again: the first block streams on.
                record.lastSyncPosition = position - 1;
                return StreamFile(record);
            }
            case ZFERR: CloseSent(record); return ZFERR;
            case ZCRC:
                StorePosition(record, static_cast<std::int32_t>(FileCrc(record, record.headerPosition)));
                if (ResultCode abort = SendBinaryHeader(record, ZCRC)) return abort;
                break;
            case ZCHALLENGE:
                StorePosition(record, record.headerPosition);
                if (ResultCode abort = SendHexHeader(record, ZACK)) return abort;
                break;
            case PLCNOCARRIER:
            case PLCLOCALABORT: return r;
            default: return PLCREMOTEABORT;
            }
        }
    }
}

// Builds the ZFILE subpacket (the name in lower case, then the file
// information) and offers it.
int SendFileInfo(ZmodemRecord &record, const char *path) {
    const char *base = path;
    for (const char *p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
    std::size_t nameLength = std::strlen(base);
    auto *out = reinterpret_cast<char *>(record.dataBuffer);
    for (std::size_t i = 0; i < nameLength; ++i)
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(base[i])));
    out[nameLength] = '\0';

    char *info = out + nameLength + 1;
    std::size_t room = kZmodemDataSize - nameLength - 1;
    std::uint32_t size = 0;
    std::int64_t written = 0;
    std::size_t infoLength = 0;
    if (DosGetFileSize(record.fileHandle, &size) == 0 && DosGetFileSeconds(record.fileHandle, &written) == 0) {
        infoLength = FormatFileInfo(info, room, static_cast<std::int32_t>(size), OfferedSeconds(written),
                                    record.filesLeft, record.bytesLeft);
        record.bytesLeft -= static_cast<std::int32_t>(size);
    }
    info[infoLength] = '\0';
    --record.filesLeft;
    return OfferFile(record, static_cast<std::uint16_t>(nameLength + infoLength + 2));
}

// 0 when the file was sent or skipped, else the result that ends the batch.
int SendOneFile(ZmodemRecord &record, const char *path) {
    record.fileHandle = _lopen(path, OF_READ);
    // A file that cannot be opened is passed over.
    if (record.fileHandle == HFILE_ERROR) return 0;
    record.fileBufferAt = record.fileBuffered = 0;
    record.state &= static_cast<std::uint8_t>(~kZmodemEndOfFile);
    record.bytesDone = 0;
    Notify(record, kStatusNewFile);
    int r = SendFileInfo(record, path);
    CloseSent(record);
    return r == ZSKIP ? 0 : r;
}

// Wakes the receiver: 0 once it answers, else the result that ends the send.
int WakeReceiver(ZmodemRecord &record) {
    StorePosition(record, 0);
    for (int attempt = 0;; ++attempt) {
        int c = SendHexHeader(record, ZRQINIT);
        if (c == PLCSUCCESSFUL) c = ReadToHeaderStart(record);
        // The rest of the receiver's ZRINIT stays to be read as the answer.
        if (c == ZPAD) return 0;
        if (c == PLCREMOTEABORT) return c;
        if (attempt == kWakeAttempts - 1) {
            SendCancel(record);
            return ReportResult(record, PLCTIMEDOUT);
        }
        if (c == PLCTIMEDOUT) PumpTicks(kWakePauseTicks);
        if (c == PLCNOCARRIER || c == PLCLOCALABORT) {
            SendCancel(record);
            return c;
        }
    }
}

// Sends every file of the search, the first one found already: 0, or the
// result that ended the batch.  localPath holds the search's directory.
int SendFiles(ZmodemRecord &record, FindState &search) {
    std::size_t directoryLength = std::strlen(record.localPath);
    char path[kZmodemPathSize];
    char name[kZmodemPathSize];
    int r = 0;
    for (int found = 0; found == 0 && r == 0; found = DosFindNext(&search)) {
        const FindRecord &entry = search.found();
        if (directoryLength + entry.name.size() >= kZmodemPathSize) continue;
        std::memcpy(path, record.localPath, directoryLength);
        std::memcpy(path + directoryLength, entry.name.c_str(), entry.name.size() + 1);
        // Names are shown and offered in lower case; the file is opened by
        // its name as found.
        for (std::size_t i = 0; i <= entry.name.size(); ++i)
            name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(entry.name[i])));
        record.displayName = name;
        record.fileLength = static_cast<std::int32_t>(entry.size);
        r = SendOneFile(record, path);
    }
    record.displayName = nullptr;
    return r;
}

// Ends the session: ZFIN until the receiver answers it, then "OO".
void SayGoodbye(ZmodemRecord &record) {
    for (;;) {
        StorePosition(record, 0);
        if (SendHexHeader(record, ZFIN) != PLCSUCCESSFUL) return;
        int r = ReceiveHeader(record);
        if (r == ZFIN) {
            SendRaw(record, "OO", 2);
            break;
        }
        if (r == ZCAN || r < 0) break;
    }
    WaitSent(record);
}

}  // namespace

ResultCode ZmodemSend(ZmodemRecord &record) {
    Notify(record, kStatusOpen);
    if (ResultCode abort = CheckAbort(record)) return abort;
    if (int r = WakeReceiver(record)) return static_cast<ResultCode>(r);

    // The path pattern fits: OpenZmodemTransfer refused longer ones.
    std::strcpy(record.localPath, record.pathArg);
    FindState search;
    if (DosFindFirst(record.localPath, FA_READONLY, &search) != 0) return PLCUNABLETOOPENFILE;
    char *cut = record.localPath;
    for (char *p = record.localPath; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') cut = p + 1;
    *cut = '\0';

    if (int r = SendFiles(record, search)) {
        SendCancel(record);
        while (InputWaiting(record)) {
            DiscardInput(record);
            PumpTicks(kDrainTicks);
        }
        return static_cast<ResultCode>(r);
    }
    ShowMessage(record, "Successful");
    SayGoodbye(record);
    DiscardInput(record);
    return PLCSUCCESSFUL;
}

void PLTZMODEM(ParamBlock *block) { RunZmodemTransfer(block, kZmodemSending, ZmodemSend); }

}  // namespace pelion
