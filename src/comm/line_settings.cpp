// Line settings and flow control: speed, data bits, parity, stop bits and
// the three handshakes, read and written as whole device control blocks so
// that every other setting stays as it was.
#include "comm/line_settings.h"

#include "comm/port_table.h"
#include "comm/result_codes.h"
#include "host/functions.h"
#include "host/params.h"
#include "host/returns.h"
#include "pelion/platform/comm.h"

namespace pelion {
namespace {

// Rates written to the BaudRate field as themselves: those up to 9600, and
// 57600, which fits the field and which the driver reads as itself.  Every
// other rate goes as its rate code.
constexpr std::int32_t kHighestPlainRate = 9600;
constexpr std::int32_t kPlainHighRate = 57600;

// Library parity code of each Parity value, indexed by the value.
constexpr std::int32_t kParityCodes[] = {0, 8, 24, 40, 56};
// Library stop-bit code of each StopBits value, indexed by the value.
constexpr std::int32_t kStopBitCodes[] = {1, 3, 2};

constexpr std::uint8_t kRefusedValue = 255;

template <std::size_t N>
std::uint8_t IndexOf(const std::int32_t (&codes)[N], std::int32_t code) {
    for (std::size_t i = 0; i < N; ++i)
        if (codes[i] == code) return static_cast<std::uint8_t>(i);
    return kRefusedValue;
}

template <std::size_t N>
std::int32_t CodeAt(const std::int32_t (&codes)[N], std::uint8_t field) {
    return field < N ? codes[field] : -1;
}

// Reads the port's block, lets change alter it and writes it back; the
// ResultCode of the read or of the write.
template <typename Change>
std::int32_t ChangeDcb(int port, Change change) {
    DCB dcb{};
    int read = GetCommState(PortCommId(port), &dcb);
    if (read < 0) return MapCommError(read);
    change(dcb);
    return MapCommError(SetCommState(&dcb));
}

// The converted field of the port's block, or the ResultCode of a read
// that failed.
template <typename Field>
std::int32_t ReadDcb(int port, Field field) {
    DCB dcb{};
    int read = GetCommState(PortCommId(port), &dcb);
    if (read < 0) return MapCommError(read);
    return field(dcb);
}

}  // namespace

std::uint16_t BaudToDcb(std::int32_t rate) {
    if (rate <= kHighestPlainRate || rate == kPlainHighRate) return static_cast<std::uint16_t>(rate);
    for (const RateCode &row : kRateCodes)
        if (static_cast<std::int32_t>(row.rate) == rate) return row.code;
    return 0;
}

std::int32_t DcbToBaud(std::uint16_t field) {
    if ((field >> 8) != 0xFF) return field;
    for (const RateCode &row : kRateCodes)
        if (row.code == field) return static_cast<std::int32_t>(row.rate);
    return 0;
}

std::uint8_t ParityToDcb(std::int32_t code) { return IndexOf(kParityCodes, code); }
std::int32_t DcbToParity(std::uint8_t field) { return CodeAt(kParityCodes, field); }
std::uint8_t StopBitsToDcb(std::int32_t code) { return IndexOf(kStopBitCodes, code); }
std::int32_t DcbToStopBits(std::uint8_t field) { return CodeAt(kStopBitCodes, field); }

void PLSETBAUD(ParamBlock *block) {
    Params p(block);
    HostRetInt(ChangeDcb(p.integer(0), [&](DCB &dcb) { dcb.BaudRate = BaudToDcb(p.integer(1)); }));
}

void PLSPARITY(ParamBlock *block) {
    Params p(block);
    HostRetInt(ChangeDcb(p.integer(0), [&](DCB &dcb) { dcb.Parity = ParityToDcb(p.integer(1)); }));
}

void PLSWORDLEN(ParamBlock *block) {
    Params p(block);
    HostRetInt(ChangeDcb(p.integer(0), [&](DCB &dcb) {
        dcb.ByteSize = static_cast<std::uint8_t>(p.integer(1));
    }));
}

void PLSSTOPBIT(ParamBlock *block) {
    Params p(block);
    HostRetInt(
        ChangeDcb(p.integer(0), [&](DCB &dcb) { dcb.StopBits = StopBitsToDcb(p.integer(1)); }));
}

void PLSETUART(ParamBlock *block) {
    Params p(block);
    HostRetInt(ChangeDcb(p.integer(0), [&](DCB &dcb) {
        dcb.BaudRate = BaudToDcb(p.integer(1));
        dcb.Parity = ParityToDcb(p.integer(2));
        dcb.ByteSize = static_cast<std::uint8_t>(p.integer(3));
        dcb.StopBits = StopBitsToDcb(p.integer(4));
    }));
}

void PLGETBAUD(ParamBlock *block) {
    HostRetInt(ReadDcb(Params(block).integer(0), [](const DCB &dcb) { return DcbToBaud(dcb.BaudRate); }));
}

void PLGPARITY(ParamBlock *block) {
    HostRetInt(ReadDcb(Params(block).integer(0), [](const DCB &dcb) { return DcbToParity(dcb.Parity); }));
}

void PLGWORDLEN(ParamBlock *block) {
    HostRetInt(ReadDcb(Params(block).integer(0),
                       [](const DCB &dcb) { return std::int32_t{dcb.ByteSize}; }));
}

void PLGSTOPBIT(ParamBlock *block) {
    HostRetInt(ReadDcb(Params(block).integer(0),
                       [](const DCB &dcb) { return DcbToStopBits(dcb.StopBits); }));
}

void PLSDTRDSRF(ParamBlock *block) {
    Params p(block);
    HostRetInt(ChangeDcb(p.integer(0), [&](DCB &dcb) {
        dcb.fOutxDsrFlow = dcb.fDtrflow = p.logical(1);
    }));
}

void PLSRTSCTSF(ParamBlock *block) {
    Params p(block);
    HostRetInt(ChangeDcb(p.integer(0), [&](DCB &dcb) {
        dcb.fOutxCtsFlow = dcb.fRtsflow = p.logical(1);
    }));
}

void PLSXONOFFF(ParamBlock *block) {
    Params p(block);
    HostRetInt(ChangeDcb(p.integer(0), [&](DCB &dcb) { dcb.fOutX = dcb.fInX = p.logical(1); }));
}

void PLSXONCHR(ParamBlock *block) {
    Params p(block);
    HostRetInt(ChangeDcb(p.integer(0), [&](DCB &dcb) {
        dcb.XonChar = static_cast<char>(p.integer(1));
    }));
}

void PLSXOFFCHR(ParamBlock *block) {
    Params p(block);
    HostRetInt(ChangeDcb(p.integer(0), [&](DCB &dcb) {
        dcb.XoffChar = static_cast<char>(p.integer(1));
    }));
}

void PLGFLOSTAT(ParamBlock *block) {
    HostRetInt(ReadDcb(Params(block).integer(0), [](const DCB &dcb) {
        std::int32_t mask = 0;
        if (dcb.fOutxDsrFlow && dcb.fDtrflow) mask |= 4;
        if (dcb.fOutxCtsFlow && dcb.fRtsflow) mask |= 2;
        if (dcb.fOutX && dcb.fInX) mask |= 1;
        return mask;
    }));
}

}  // namespace pelion
