// The telephone exchange of the simulated modems: each modem is listed
// under its number as a Unix-domain socket named modem-NUMBER in the cable
// directory, so that modems of every process on the machine reach each
// other.  A call is a connection to the socket of the number called.
//
// The call's first bytes say how it goes: the caller sends kCallRequest,
// its own number and kRequestEnd (a connection that closes without them
// only looked whether the number is in use); the called modem sends
// kAnswer when it takes the call, or kEngaged and closes.  After kAnswer
// the connection carries the call's data both ways, and its end is the
// hang-up.
//
// A modem that puts bytes on a call, or ends it, nudges the modem at the
// other end when that one is in this process, so that in test mode the
// virtual clock waits until the other has taken them (a modem in another
// process sees them through its socket, on real time).  One that takes
// bytes off a call nudges the other too: that one may be waiting for the
// room to send the rest, and the kernel's wake of it is not counted.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "comm/backend.h"
#include "comm/unique_fd.h"

namespace pelion::platform::comm {

inline constexpr char kCallRequest = 'C';
inline constexpr char kRequestEnd = '\n';
inline constexpr char kAnswer = 'A';
inline constexpr char kEngaged = 'B';

// Whether text can be a modem's number: 1 to 20 decimal digits.
bool IsModemNumber(std::string_view text);

// A modem's listing under its number.  The socket is non-blocking; calls
// arrive as connections to accept.  The listing ends with the object.
class ModemListing {
public:
    // Lists the modem of link: 0, or an IE_ code with message: IE_OPEN
    // when another modem has the number, IE_HARDWARE when no socket can be
    // had.
    int Open(std::string_view number, PortLink &link, std::string &message);
    ~ModemListing();

    int Fd() const { return socket_.Get(); }
    // A connection that has arrived (non-blocking), or an invalid one.
    UniqueFd Accept();

private:
    UniqueFd socket_;
    std::string number_;
    std::string path_;
    ino_t inode_ = 0;  // to remove only our own socket
};

// A connection to the modem listed under number (non-blocking), or an
// invalid one when nobody is listed there.
UniqueFd ConnectToNumber(std::string_view number);

// Wakes the I/O side of the modem with that number when it is in this
// process.
void NudgeModem(std::string_view number);

}  // namespace pelion::platform::comm
