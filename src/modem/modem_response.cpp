// Reading one response line from the modem.
#include "comm/port_table.h"
#include "comm/queues.h"
#include "comm/receive.h"
#include "comm/result_codes.h"
#include "comm/waiting.h"
#include "host/functions.h"
#include "host/params.h"
#include "host/returns.h"

namespace pelion {
namespace {

constexpr std::uint16_t kMaxResponse = kRxWorkSize - 2;  // 2047 characters and a zero

constexpr int kLineFeed = 10;
constexpr int kCarriageReturn = 13;
constexpr int kSpace = 32;

struct Response {
    ResultCode result;
    std::uint16_t length;
};

// Collects a line into text.  Control characters before the first
// printable one are dropped, so that the line end left over from an
// earlier response never ends this one; after it, every character but CR
// and LF is kept, and CR or LF ends the line without being kept.
Response CollectResponse(int id, char *text, std::int32_t timeoutSeconds) {
    SecondCounter seconds;
    std::uint16_t stored = 0;
    bool skipping = true;
    ResultCode result;
    for (;;) {
        if (stored >= kMaxResponse) {
            result = PLCMAXLENGTHREACHED;
            break;
        }
        if (timeoutSeconds > 0) {
            if (seconds.counted() > static_cast<std::uint32_t>(timeoutSeconds)) {
                result = PLCTIMEDOUT;
                break;
            }
            seconds.poll();
        }
        if (!RxQueueEmpty(id)) {
            int c = CommGetByte(id);
            // A read the driver failed brings no character.
            if (c >= 0) {
                if (!skipping && (c == kLineFeed || c == kCarriageReturn)) {
                    result = PLCTERMINATORREACHED;
                    break;
                }
                if (c >= kSpace) skipping = false;
                if (!skipping) text[stored++] = static_cast<char>(c);
            }
        }
        PumpOnce();
    }
    text[stored] = '\0';
    return {result, stored};
}

}  // namespace

void PLMGETRESP(ParamBlock *block) {
    Params params(block);
    int id = PortCommId(params.integer(0));
    // A port that is not open has no work buffer: nothing is read and the
    // variable keeps its value.
    if (id == -1) return HostRetInt(PLCINVALIDPORT);
    // Messages are dispatched while the line is read, and the host may
    // meanwhile close the port and free its work buffer: the response is
    // collected in a buffer of this call's own.
    char text[kRxWorkSize];
    Response response = CollectResponse(id, text, params.integer(2));
    if (!StoreChars(params.locator(1), {text, response.length})) return HostRetInt(PLCNOMEMORY);
    HostRetInt(response.result);
}

}  // namespace pelion
