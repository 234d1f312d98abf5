// The communications driver.
//
// Port n (the device "COM" n+1) has the identifier n.  Each open port has a
// receive and a transmit queue of the sizes given at open; bytes move between
// the queues and the line without the caller calling in (a thread per open
// port).  Every call returns at once.  The calls are made from one thread at
// a time (the host's); reading and writing a byte costs no system call.
//
// COM n is mapped to the line named by the environment variable PELION_COMn,
// read at open: a path (a terminal device), pty:LINK, tcp:HOST:PORT,
// rfc2217:HOST:PORT, cable:NAME[?options], modem:NUMBER or loop (the scheme
// in any case; a path that could be read as a scheme is written ./NAME).  An
// unset or empty variable maps COM n to /dev/ttyS(n-1).  PELION_PORTS (1 to
// 256, default 9; any other value counts as 9) sets how many ports the driver
// has, COM1 to COM<count>; it is read at every OpenComm and GETMAXCOM.  A
// line that cannot be opened is explained on standard error.
//
// Counts: cbInQue and cbOutQue are exact.  A byte stays in cbOutQue until it
// has left the line (the operating system's own buffer included), so a
// transmit count of 0 means everything was sent.  A receive queue that is
// full drops what arrives and sets CE_RXOVER.
//
// Activity: whatever can end a wait (bytes received, bytes sent, a queue
// flushed, a modem line changed) is noted for the platform's idle wait, so
// a loop around PeekMessage sees it at once.
#pragma once

#include <cstdint>

// Error returns of OpenComm, SetCommState and the other calls.
constexpr int IE_BADID = -1;
constexpr int IE_OPEN = -2;
constexpr int IE_NOPEN = -3;
constexpr int IE_MEMORY = -4;
constexpr int IE_DEFAULT = -5;
constexpr int IE_HARDWARE = -10;
constexpr int IE_BYTESIZE = -11;
constexpr int IE_BAUDRATE = -12;

// Error mask bits of GetCommError.
constexpr std::uint16_t CE_RXOVER = 0x0001;
constexpr std::uint16_t CE_OVERRUN = 0x0002;
constexpr std::uint16_t CE_RXPARITY = 0x0004;
constexpr std::uint16_t CE_FRAME = 0x0008;
constexpr std::uint16_t CE_BREAK = 0x0010;
constexpr std::uint16_t CE_CTSTO = 0x0020;
constexpr std::uint16_t CE_DSRTO = 0x0040;
constexpr std::uint16_t CE_RLSDTO = 0x0080;
constexpr std::uint16_t CE_TXFULL = 0x0100;
constexpr std::uint16_t CE_MODE = 0x8000;

// Bits of COMSTAT's status.
constexpr std::uint8_t CSTF_XOFFHOLD = 0x08;  // the transmitter is held (SETXOFF)
constexpr std::uint8_t CSTF_TXIM = 0x40;      // a TransmitCommChar byte waits

// A queue size of 0 at OpenComm gives a queue of this many bytes.
constexpr std::uint16_t kMinimumQueueSize = 1;

// Escape functions.
constexpr int SETXOFF = 1;
constexpr int SETXON = 2;
constexpr int SETRTS = 3;
constexpr int CLRRTS = 4;
constexpr int SETDTR = 5;
constexpr int CLRDTR = 6;
constexpr int RESETDEV = 7;
constexpr int GETMAXLPT = 8;
constexpr int GETMAXCOM = 9;

// Rate codes of the BaudRate field (a BaudRate below 0xFF00 is a rate itself).
constexpr std::uint16_t CBR_110 = 0xFF10;
constexpr std::uint16_t CBR_300 = 0xFF11;
constexpr std::uint16_t CBR_600 = 0xFF12;
constexpr std::uint16_t CBR_1200 = 0xFF13;
constexpr std::uint16_t CBR_2400 = 0xFF14;
constexpr std::uint16_t CBR_4800 = 0xFF15;
constexpr std::uint16_t CBR_9600 = 0xFF16;
constexpr std::uint16_t CBR_14400 = 0xFF17;
constexpr std::uint16_t CBR_19200 = 0xFF18;
constexpr std::uint16_t CBR_38400 = 0xFF1B;
constexpr std::uint16_t CBR_56000 = 0xFF1F;
constexpr std::uint16_t CBR_128000 = 0xFF23;
constexpr std::uint16_t CBR_256000 = 0xFF27;
// The rates serial devices use today, on codes of their own past the old
// ones (57600 fits the field as itself and has no code).
constexpr std::uint16_t CBR_115200 = 0xFF28;
constexpr std::uint16_t CBR_230400 = 0xFF29;
constexpr std::uint16_t CBR_460800 = 0xFF2A;
constexpr std::uint16_t CBR_921600 = 0xFF2B;

// Every rate code and the bits per second it names; a code not listed
// names no rate.
struct RateCode {
    std::uint16_t code;
    std::uint32_t rate;
};
inline constexpr RateCode kRateCodes[] = {
    {CBR_110, 110},         {CBR_300, 300},         {CBR_600, 600},         {CBR_1200, 1200},
    {CBR_2400, 2400},       {CBR_4800, 4800},       {CBR_9600, 9600},       {CBR_14400, 14400},
    {CBR_19200, 19200},     {CBR_38400, 38400},     {CBR_56000, 56000},     {CBR_128000, 128000},
    {CBR_256000, 256000},   {CBR_115200, 115200},   {CBR_230400, 230400},   {CBR_460800, 460800},
    {CBR_921600, 921600},
};

// Parity and StopBits values.
constexpr std::uint8_t NOPARITY = 0;
constexpr std::uint8_t ODDPARITY = 1;
constexpr std::uint8_t EVENPARITY = 2;
constexpr std::uint8_t MARKPARITY = 3;
constexpr std::uint8_t SPACEPARITY = 4;
constexpr std::uint8_t ONESTOPBIT = 0;
constexpr std::uint8_t ONE5STOPBITS = 1;
constexpr std::uint8_t TWOSTOPBITS = 2;

// Modem status bits, kept kModemStatusOffset bytes past the event word.
constexpr std::uint8_t MS_CTS_ON = 0x10;
constexpr std::uint8_t MS_DSR_ON = 0x20;
constexpr std::uint8_t MS_RING_ON = 0x40;
constexpr std::uint8_t MS_RLSD_ON = 0x80;
constexpr int kModemStatusOffset = 35;

#pragma pack(push, 1)
// The device control block (25 bytes).
struct DCB {
    std::uint8_t Id;
    std::uint16_t BaudRate;
    std::uint8_t ByteSize;
    std::uint8_t Parity;
    std::uint8_t StopBits;
    std::uint16_t RlsTimeout;
    std::uint16_t CtsTimeout;
    std::uint16_t DsrTimeout;
    std::uint16_t fBinary : 1;
    std::uint16_t fRtsDisable : 1;
    std::uint16_t fParity : 1;
    std::uint16_t fOutxCtsFlow : 1;
    std::uint16_t fOutxDsrFlow : 1;
    std::uint16_t fDummy : 2;
    std::uint16_t fDtrDisable : 1;
    std::uint16_t fOutX : 1;
    std::uint16_t fInX : 1;
    std::uint16_t fPeChar : 1;
    std::uint16_t fNull : 1;
    std::uint16_t fChEvt : 1;
    std::uint16_t fDtrflow : 1;
    std::uint16_t fRtsflow : 1;
    std::uint16_t fDummy2 : 1;
    char XonChar;
    char XoffChar;
    std::uint16_t XonLim;
    std::uint16_t XoffLim;
    char PeChar;
    char EofChar;
    char EvtChar;
    std::uint16_t TxDelay;
};

struct COMSTAT {
    std::uint8_t status;
    std::uint16_t cbInQue;
    std::uint16_t cbOutQue;
};
#pragma pack(pop)
static_assert(sizeof(DCB) == 25, "DCB layout");

// Every call but OpenComm, SetCommEventMask and EscapeCommFunction's
// GETMAXCOM answers IE_BADID (-1) for an identifier that names no open
// port, and then fills nothing.

// Identifier (the port number) or a negative IE_ code: IE_BADID for a name
// that is not COM1 to COM<count>, IE_OPEN for a port already open (or a
// line another opener holds), IE_DEFAULT for a PELION_COMn value the line's
// kind does not accept, IE_HARDWARE for a line that cannot be had (or a
// kind not in this build), IE_MEMORY.  The port starts with DTR and RTS
// raised and the DCB at 9600 baud, 8 data bits, no parity, one stop bit,
// binary, XonChar 17, XoffChar 19.
int OpenComm(const char *name, std::uint16_t rxQueueSize, std::uint16_t txQueueSize);
// Lets the transmit queue empty first, for as long as bytes keep leaving
// (it gives up after half a second without progress, on a line that has
// gone or while SETXOFF holds the transmitter), then stops the port's
// thread and closes the line.  Ports still open when the process exits are
// closed then, without that wait.
int CloseComm(int id);
// Bytes read (0 = none).  Line errors are reported by GetCommError only;
// once the line has gone (a device removed, a peer that closed), what had
// arrived is still read, then IE_HARDWARE.
int ReadComm(int id, void *buffer, int count);
// Bytes queued: as many as fit, never more than count; a full queue is not
// an error.  Once the line has gone: minus the bytes taken, which are
// thrown away.
int WriteComm(int id, const void *buffer, int count);
// Sends one byte ahead of the transmit queue: 0, or -1 while an earlier
// one waits to go out.  The byte counts in cbOutQue until it has gone
// (cbOutQue never exceeds the transmit queue's size).
int TransmitCommChar(int id, char c);
// The port's DCB, with Id the port's identifier.
int GetCommState(int id, DCB *dcb);
// Applies the whole block to the port named by dcb->Id.  Refused, with the
// port left exactly as it was: IE_BAUDRATE for a BaudRate of 0 or a code
// from 0xFF00 up that is no CBR_ code; IE_BYTESIZE for a ByteSize outside
// 5 to 8; IE_DEFAULT for a Parity above SPACEPARITY or StopBits above
// TWOSTOPBITS; and the IE_ code of a line that cannot do what the block
// asks (the loop-back line can do everything).
int SetCommState(const DCB *dcb);
// Returns and clears the CE_ error mask; fills stat when given (status:
// CSTF_ bits).
int GetCommError(int id, COMSTAT *stat);
// 0 or a negative error.  GETMAXCOM = the highest port number (the port
// count minus 1), whatever the identifier; GETMAXLPT = IE_BADID (no parallel
// ports).  SETXOFF holds the transmitter (the TransmitCommChar byte too)
// until SETXON.  RESETDEV does nothing; an unknown function gives
// IE_DEFAULT.
std::int32_t EscapeCommFunction(int id, int function);
// Empties a queue: 0 = transmit (the TransmitCommChar byte and what the
// operating system still holds too), 1 = receive; another value IE_DEFAULT.
int FlushComm(int id, int queue);
int SetCommBreak(int id);
int ClearCommBreak(int id);
// The address of the port's event word; the byte kModemStatusOffset further
// on holds the modem status (MS_ bits), refreshed by this call.  The driver
// records no events: the event word reads 0, whatever the mask.  The area
// of an identifier stays at its address and reads as zero once the port is
// closed.  For an identifier the driver rejects, the address of an area
// that reads as all zero.
std::uint16_t *SetCommEventMask(int id, std::uint16_t mask);
