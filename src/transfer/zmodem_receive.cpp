// The ZMODEM receiver and PLRZMODEM.
#include "transfer/zmodem_receive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "comm/line_control.h"
#include "comm/queues.h"
#include "comm/waiting.h"
#include "host/functions.h"
#include "pelion/platform/clock.h"
#include "transfer/zmodem_file_info.h"
#include "transfer/zmodem_frames.h"

namespace pelion {
namespace {

// Capability flags of ZRINIT (its ZF0).
constexpr std::uint8_t CANFDX = 0x01;   // full duplex
constexpr std::uint8_t CANOVIO = 0x02;  // receives while it writes: no buffer limit
constexpr std::uint8_t CANBRK = 0x04;   // can send a break
constexpr std::uint8_t CANFC32 = 0x20;  // takes frames with 32-bit CRCs
constexpr std::uint8_t ESCCTL = 0x40;   // wants every control character escaped

// File management requests (ZF1 of ZFILE, low five bits) and the flag that
// skips files the receiver does not have.
constexpr int ZMNEWL = 1;
constexpr int ZMAPND = 3;
constexpr int ZMNEW = 5;
constexpr int ZMDIFF = 6;
constexpr int ZMPROT = 7;
constexpr int kManagementMask = 0x1F;
constexpr int ZMSKNOLOC = 0x80;
// The conversion request (ZF0 of ZFILE) that asks to continue a partial file.
constexpr int ZCRESUM = 3;

constexpr std::uint16_t kAttentionLimit = kZmodemAttentionSize - 1;
constexpr std::uint16_t kDrainTicks = 18;     // input must be quiet this long at the end
constexpr int kDrainRounds = 5;               // ... in at most this many tries
constexpr std::int32_t kFinishTicks = 100;    // for each of the sender's two letters O
constexpr int kFinishTries = 3;
constexpr int kFinishNoise = 64;              // bytes passed over before the letters O, at most
constexpr std::uint16_t kAttentionPause = 18; // ticks of the attention string's pauses
constexpr std::uint8_t kAttentionWait = 0xDE;
constexpr std::uint8_t kAttentionBreak = 0xDD;

// The local copy of an offered file, when there is one.
struct LocalFile {
    bool present = false;
    std::int32_t size = 0;
    std::int32_t time = 0;
};

LocalFile LookAtLocal(const char *path) {
    LocalFile local;
    HFILE file = _lopen(path, OF_READ);
    if (file == HFILE_ERROR) return local;
    std::uint32_t size = 0;
    std::int64_t written = 0;
    DosGetFileSize(file, &size);
    DosGetFileSeconds(file, &written);
    _lclose(file);
    local.present = true;
    local.size = static_cast<std::int32_t>(size);
    local.time = OfferedSeconds(written);
    return local;
}

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// The local path: the destination directory and the base name of the
// offered name.  False when the name has no usable base ("", ".", "..")
// or the path would not fit.
bool BuildLocalPath(ZmodemRecord &record, const char *name) {
    const char *base = name;
    for (const char *p = name; *p != '\0'; ++p)
        if (IsSeparator(*p)) base = p + 1;
    if (*base == '\0' || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0) return false;

    const char *directory = record.pathArg != nullptr ? record.pathArg : "";
    std::size_t directoryLength = std::strlen(directory);
    bool addSeparator = directoryLength != 0 && directory[directoryLength - 1] != '\\';
    std::size_t baseLength = std::strlen(base);
    if (directoryLength + (addSeparator ? 1 : 0) + baseLength >= kZmodemPathSize) return false;
    char *out = record.localPath;
    std::memcpy(out, directory, directoryLength);
    out += directoryLength;
    if (addSeparator) *out++ = '\\';
    record.displayName = out;
    std::memcpy(out, base, baseLength + 1);
    return true;
}

// Decides on the file the ZFILE subpacket in dataBuffer describes and opens
// it: 0 with the file open, PLCUNABLETOOPENFILE when it cannot be created
// or opened, or the reason for refusing it (a name with no usable base is
// refused as skipped).
ResultCode AcceptFile(ZmodemRecord &record) {
    record.resumeOffset = 0;
    if (record.remoteConversion == ZCRESUM) record.options |= kZmodemCrashRecovery;

    // The subpacket: the name, a zero, the information; each ends at its
    // zero or at the last byte received.
    const char *received = reinterpret_cast<const char *>(record.dataBuffer);
    std::size_t nameLength = strnlen(received, record.rxCount);
    char name[kZmodemDataSize + 1];
    std::memcpy(name, received, nameLength);
    name[nameLength] = '\0';
    const char *info = received + nameLength + 1;
    std::size_t infoSize = nameLength + 1 < record.rxCount ? strnlen(info, record.rxCount - nameLength - 1) : 0;
    bool hasInfo = infoSize != 0;

    if (!hasInfo) {
        // A name from a sender that tells nothing more is kept flat, and
        // never replaces a file.
        for (std::size_t i = 0; i < nameLength; ++i)
            if (name[i] == '/') name[i] = '_';
        if (nameLength != 0 && name[nameLength - 1] == '.') name[--nameLength] = '\0';
        record.remoteManagement = static_cast<std::int16_t>((record.remoteManagement & ZMSKNOLOC) + ZMPROT);
    }
    if (!BuildLocalPath(record, name)) return PLCZMFILESKIPPED;
    LocalFile local = LookAtLocal(record.localPath);

    record.fileLength = kZmodemUnknownLength;
    record.remoteTime = 0;
    bool append = false;
    int management = record.remoteManagement & kManagementMask;
    if (hasInfo) {
        OfferedFile offered = ParseFileInfo(info, infoSize);
        record.fileLength = offered.length;
        record.remoteTime = offered.time;
        Notify(record, kStatusProgress);
        Notify(record, kStatusNewFile);
        if (local.present) {
            if (management == ZMNEWL && local.time > record.remoteTime && record.fileLength <= local.size)
                return PLCZMEXNEWER;
            if (management == ZMNEW && local.time > record.remoteTime) return PLCZMEXNEWER;
            if (management == ZMAPND) append = true;
            if (management == ZMDIFF && local.time == record.remoteTime && local.size == record.fileLength)
                return PLCZMDATELENMATCH;
            if ((record.options & kZmodemCrashRecovery) != 0) {
                if (record.fileLength <= local.size) return PLCZMNEWFILESMALLER;
                if (local.time == record.remoteTime) {
                    record.resumeOffset = local.size;
                    append = true;
                }
            }
        }
    }
    if (management == ZMPROT && local.present) return PLCFILEEXISTS;
    if ((record.remoteManagement & ZMSKNOLOC) != 0 && !local.present) return PLCZMFILESKIPPED;

    if (append && local.present) {
        record.fileHandle = _lopen(record.localPath, OF_WRITE);
        if (record.fileHandle != HFILE_ERROR && _llseek(record.fileHandle, 0, FILE_END) < 0) {
            _lclose(record.fileHandle);
            record.fileHandle = HFILE_ERROR;
        }
    } else {
        record.fileHandle = _lcreat(record.localPath, 0);
    }
    return record.fileHandle == HFILE_ERROR ? PLCUNABLETOOPENFILE : PLCSUCCESSFUL;
}

// Writes what the record holds of the file.
ResultCode FlushReceived(ZmodemRecord &record) {
    std::uint16_t held = record.fileBuffered;
    record.fileBuffered = 0;
    if (held == 0) return PLCSUCCESSFUL;
    return _lwrite(record.fileHandle, record.fileBuffer, held) == held ? PLCSUCCESSFUL : PLCFILEWRITEERROR;
}

// Received data go to the file in blocks of the record's file buffer; a
// write that fails ends the file at the write that finds it.
ResultCode WriteReceived(ZmodemRecord &record, const std::uint8_t *data, std::uint16_t count) {
    if (count == 0) return PLCSUCCESSFUL;
    if (kZmodemFileBufferSize - record.fileBuffered < count)
        if (ResultCode failed = FlushReceived(record)) return failed;
    std::memcpy(record.fileBuffer + record.fileBuffered, data, count);
    record.fileBuffered = static_cast<std::uint16_t>(record.fileBuffered + count);
    return PLCSUCCESSFUL;
}

// Writes what is left, closes the received file and gives it the offered
// date.
ResultCode CloseReceived(ZmodemRecord &record) {
    ResultCode written = FlushReceived(record);
    HFILE file = record.fileHandle;
    record.fileHandle = HFILE_ERROR;
    if (_lclose(file) != 0) return PLCFILECLOSEERROR;
    if (record.remoteTime != 0) DosSetPathSeconds(record.localPath, WallClockOfOffered(record.remoteTime));
    return written;
}

// Sends the attention string, with its pauses and breaks, and waits until
// it has left.
void SendAttention(ZmodemRecord &record) {
    int id = CommIdOf(record);
    for (const char *p = record.attention; *p != '\0'; ++p) {
        auto byte = static_cast<std::uint8_t>(*p);
        if (byte == kAttentionWait) {
            PumpTicks(kAttentionPause);
        } else if (byte == kAttentionBreak) {
            PumpTicks(kAttentionPause);
            SetBreakState(id, 1);
            PumpTicks(kAttentionPause);
            SetBreakState(id, 0);
        } else if (SendRawByte(record, byte) != PLCSUCCESSFUL) {
            return;
        }
    }
    // The sender must stop at once: no message is dispatched meanwhile.
    WaitSent(record, false);
}

// Whether the sender's first letter O comes before a pause.  What comes
// before it is passed over: a ZFIN the sender sent again before it saw
// the answer is no reason to answer again, after which it may have gone.
bool FinishLetterCame(ZmodemRecord &record) {
    for (int passed = 0; passed < kFinishNoise; ++passed) {
        int byte = ReadByteTicks(record, kFinishTicks);
        if (byte == 'O') return true;
        if (byte < 0) return false;
    }
    return false;
}

// Answers the sender's ZFIN and waits for its two letters O.
void AckFinish(ZmodemRecord &record) {
    StorePosition(record, 0);
    for (int attempt = 0; attempt < kFinishTries; ++attempt) {
        FlushTxQueue(CommIdOf(record));
        if (SendHexHeader(record, ZFIN) != PLCSUCCESSFUL) return;
        if (FinishLetterCame(record)) {
            ReadByteTicks(record, kFinishTicks);
            return;
        }
    }
}

bool IsLineAbort(int r) {
    return r == PLCABORT || r == PLCNOCARRIER || r == PLCLOCALABORT || r == PLCREMOTEABORT;
}

// Invites the sender until it offers a file or finishes: ZFILE with the
// offer in dataBuffer, ZFIN, or a negative result (PLCTIMEDOUT when the
// invitations ran out on headers that were no errors).
int InviteFile(ZmodemRecord &record) {
    // With no invitation allowed the sender is never heard.
    int last = PLCTIMEDOUT;
    for (int invitations = record.retryLimit; invitations > 0; --invitations) {
        std::uint8_t flags = CANFDX | CANBRK;
        if ((record.options & kZmodemUseCrc32) != 0) flags |= CANFC32;
        if (record.rxBufferSize == 0) flags |= CANOVIO;
        if (record.escapeAll != 0) flags |= ESCCTL;
        record.txHeader[ZP0] = static_cast<std::uint8_t>(record.rxBufferSize);
        record.txHeader[ZP1] = static_cast<std::uint8_t>(record.rxBufferSize >> 8);
        record.txHeader[2] = 0;
        record.txHeader[ZF0] = flags;
        if (ResultCode abort = SendHexHeader(record, record.inviteType)) return abort;
        if (record.inviteType == ZSKIP) record.inviteType = ZRINIT;

        // A header read ahead by the handling of ZCOMMAND, else none.
        std::optional<int> pending;
        for (bool again = true; again;) {
            again = false;
            int r = last = pending ? *pending : ReceiveHeader(record);
            pending.reset();
            if (IsLineAbort(r)) return r;
            switch (r) {
            case ZSINIT: {
                record.escapeAll = record.rxHeader[ZF0] & ESCCTL;
                int end = ReceiveDataSubpacket(record, reinterpret_cast<std::uint8_t *>(record.attention),
                                               kAttentionLimit);
                record.attention[record.rxCount] = '\0';
                if (end == GOTCRCW) StorePosition(record, 1);
                if (ResultCode abort = SendHexHeader(record, end == GOTCRCW ? ZACK : ZNAK)) return abort;
                again = true;
                break;
            }
            case ZFILE:
                record.remoteConversion = static_cast<std::int8_t>(record.rxHeader[ZF0]);
                record.remoteManagement = static_cast<std::int8_t>(record.rxHeader[ZF1]);
                record.remoteTransport = static_cast<std::int8_t>(record.rxHeader[ZF2]);
                record.inviteType = ZRINIT;
                if (ReceiveDataSubpacket(record, record.dataBuffer, kZmodemDataSize) == GOTCRCW) return ZFILE;
                if (ResultCode abort = SendHexHeader(record, ZNAK)) return abort;
                again = true;
                break;
            case ZFIN:
                AckFinish(record);
                return ZFIN;
            case ZCOMPL: again = true; break;
            case ZCAN: return PLCREMOTEABORT;
            case ZFREECNT:
                // As much room as anyone could want.
                StorePosition(record, -1);
                if (ResultCode abort = SendHexHeader(record, ZACK)) return abort;
                again = true;
                break;
            case ZCOMMAND: {
                // Commands from the far end are answered as done and never
                // run.  The header that ends the answers (the sender's ZFIN,
                // or an error) is handled as the next one.
                StorePosition(record, 0);
                int h;
                do {
                    if (ResultCode abort = SendHexHeader(record, ZCOMPL)) return abort;
                    h = ReceiveHeader(record);
                } while (h != ZFIN && h >= 0);
                pending = h;
                again = true;
                break;
            }
            default: break;  // invite again
            }
        }
    }
    // A sender that only ever asks to start (ZRQINIT) never sends a file.
    return last < 0 ? last : PLCTIMEDOUT;
}

// A request for data (ZRPOS) on its way to the sender, who may answer it
// only after everything the line holds of its stream: the data it sent
// before, read here as garbage.  The request is due again after the
// garbage that a line's buffers could hold, or after the time a slow line
// takes to empty them; before that, garbage is no reason to ask again.
class Asking {
public:
    Asking() = default;
    explicit Asking(const ZmodemRecord &record)
        : position_(record.bytesDone), run_(record.garbageRun), at_(GetTickCount()) {}

    bool overdue(const ZmodemRecord &record) const {
        std::uint32_t garbage = record.garbageRun - std::min(run_, record.garbageRun);
        return garbage >= kLineHolds || GetTickCount() - at_ >= kAnswerMilliseconds;
    }
    // Whether a request for the position reached is on its way.
    bool pending(const ZmodemRecord &record) const {
        return position_ == record.bytesDone && !overdue(record);
    }

private:
    static constexpr std::uint32_t kLineHolds = 256 * 1024;
    static constexpr std::uint32_t kAnswerMilliseconds = 90 * kTickMilliseconds;

    std::int32_t position_ = -1;  // asked for; -1 before any request
    std::uint32_t run_ = 0;       // the garbage run when the request went out
    std::uint32_t at_ = 0;        // the millisecond count then
};

// Receives the file offered in dataBuffer: ZEOF when it is complete, ZSKIP
// when it was refused or skipped, or the result that ended it.
int ReceiveFile(ZmodemRecord &record) {
    ResultCode accepted = AcceptFile(record);
    if (accepted == PLCUNABLETOOPENFILE) {
        // Not a refusal: the file was wanted and cannot be written, and
        // the sender must not take the transfer for a success.
        std::snprintf(record.messageText, sizeof record.messageText, "Cannot create %s", record.displayName);
        ShowMessage(record, record.messageText);
        return PLCUNABLETOOPENFILE;
    }
    if (accepted != PLCSUCCESSFUL) {
        record.inviteType = ZSKIP;
        return ZSKIP;
    }
    record.bytesDone = record.resumeOffset;
    if (record.resumeOffset != 0) ShowMessage(record, "Crash Recovery");

    // Errors in a row: retryLimit of them are tolerated, one more ends the file.
    int errorsLeft = record.retryLimit;
    Asking asked;
    enum { kAsk, kHeader, kData } step = kAsk;
    for (;;) {
        if (step == kAsk) {
            StorePosition(record, record.bytesDone);
            if (ResultCode abort = SendHexHeader(record, ZRPOS)) return abort;
            asked = Asking(record);
            step = kHeader;
        }
        if (step == kHeader) {
            int r = ReceiveHeader(record);
            switch (r) {
            case PLCZMGARBLEDPACKET:
                if (GarbageRunSpent(record)) return r;
                // What the sender streamed before it heard the request is
                // still on its way: asking again would only start the
                // stream over once more.
                if (!asked.overdue(record)) continue;
                [[fallthrough]];
            case PLCTIMEDOUT:
            case PLCBADBLOCKCHECK:
            case PLCZMBADHEXDIGIT:
            case PLCZMBADESCAPE:
            case ZNAK:
                if (--errorsLeft < 0) return r == ZNAK ? PLCBADBLOCKCHECK : r;
                if (r == PLCZMGARBLEDPACKET) SendAttention(record);
                step = kAsk;
                continue;
            case PLCABORT: continue;
            case ZFILE: {
                // The sender repeats its offer: the answer did not reach it.
                int end = ReceiveDataSubpacket(record, record.dataBuffer, kZmodemDataSize);
                if (IsSubpacketEnd(end))
                    step = kAsk;
                else if (--errorsLeft < 0)
                    return end;
                continue;
            }
            case ZSKIP: {
                ResultCode closed = CloseReceived(record);
                return closed != PLCSUCCESSFUL ? int{closed} : int{ZSKIP};
            }
            case ZDATA:
                if (record.headerPosition == record.bytesDone) {
                    step = kData;
                    break;
                }
                if (--errorsLeft < 0) return PLCZMGARBLEDPACKET;
                SendAttention(record);
                // A frame from elsewhere in the file is stale while the
                // sender has yet to see the request for this position.
                // Otherwise it answered a request it had twice, or streams
                // on past data lost unseen, and waits: it is asked again.
                if (!asked.pending(record)) step = kAsk;
                continue;
            case ZEOF: {
                // An end before the position reached is stale: the data
                // are still coming.  An end beyond it is the sender's,
                // which streamed on past what was lost and now waits: it
                // is asked for the data again at once.
                if (record.headerPosition < record.bytesDone) continue;
                if (record.headerPosition > record.bytesDone) {
                    if (--errorsLeft < 0) return PLCZMGARBLEDPACKET;
                    step = kAsk;
                    continue;
                }
                ResultCode closed = CloseReceived(record);
                if (closed != PLCSUCCESSFUL) {
                    record.inviteType = ZFERR;
                    return closed;
                }
                return ZEOF;
            }
            case ZRQINIT:
                // The sender starting over in the middle of a file.  Its
                // type number, 0, would read as success with the file
                // incomplete.
                return PLCZMGARBLEDPACKET;
            default: return r;
            }
        }
        int end = ReceiveDataSubpacket(record, record.dataBuffer, kZmodemReceivedDataSize);
        switch (end) {
        case PLCTIMEDOUT:
        case PLCBADBLOCKCHECK:
        case PLCMAXLENGTHREACHED:
        case PLCZMBADESCAPE:
            if (--errorsLeft < 0) return end;
            step = kAsk;
            continue;
        case PLCNOCARRIER:
        case PLCLOCALABORT:
        case PLCREMOTEABORT: return end;
        default: break;
        }
        if (!IsSubpacketEnd(end)) continue;  // another failure: read on
        errorsLeft = record.retryLimit;
        if (ResultCode failed = WriteReceived(record, record.dataBuffer, record.rxCount)) return failed;
        record.bytesDone += record.rxCount;
        Notify(record, kStatusProgress);
        if (end == GOTCRCQ || end == GOTCRCW) {
            StorePosition(record, record.bytesDone);
            if (ResultCode abort = SendHexHeader(record, ZACK)) return abort;
        }
        if (end == GOTCRCW)
            if (ResultCode abort = SendRawByte(record, kXon)) return abort;
        step = end == GOTCRCE || end == GOTCRCW ? kHeader : kData;
    }
}

// Receives file after file: 0 when the sender finished, else the result
// that ended it.
int ReceiveFiles(ZmodemRecord &record) {
    for (;;) {
        record.resumeOffset = 0;
        Notify(record, kStatusProgress);
        int r = ReceiveFile(record);
        if (r != ZEOF && r != ZSKIP) return r;
        r = InviteFile(record);
        if (r == ZFIN) return 0;
        if (r != ZFILE) return r;
    }
}

}  // namespace

ResultCode ZmodemReceive(ZmodemRecord &record) {
    Notify(record, kStatusOpen);
    if (ResultCode abort = CheckAbort(record)) return abort;
    int r = InviteFile(record);
    if (r == ZFIN) {
        ShowMessage(record, "Successful");
        return PLCSUCCESSFUL;
    }
    if (r == ZFILE) r = ReceiveFiles(record);
    if (r == 0) {
        ShowMessage(record, "Successful");
        return PLCSUCCESSFUL;
    }
    SendCancel(record);
    if (record.fileHandle != HFILE_ERROR) CloseReceived(record);
    // A far end deaf to the cancel may never fall silent: the drain has
    // an end of its own.
    int id = CommIdOf(record);
    for (int rounds = kDrainRounds; rounds > 0 && InputWaiting(record); --rounds) {
        DiscardInput(record);
        FlushTxQueue(id);
        PumpTicks(kDrainTicks);
    }
    return static_cast<ResultCode>(r);
}

void PLRZMODEM(ParamBlock *block) { RunZmodemTransfer(block, kZmodemReceiving, ZmodemReceive); }

}  // namespace pelion
