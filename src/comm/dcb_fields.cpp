// Direct access to every field of a port's device control block: each
// function returns its field's value and, given a value, first writes it
// and returns the value the field had before.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "comm/line_settings.h"
#include "comm/port_table.h"
#include "comm/result_codes.h"
#include "host/functions.h"
#include "host/params.h"
#include "host/returns.h"
#include "pelion/platform/comm.h"

namespace pelion {
namespace {

// How one field is converted between the block and the host's integer. AccessField works through
// these pointers alone, so another field needs only such a record and a host function.
struct DcbField {
    std::int32_t (*read)(const DCB &dcb);
    void (*write)(DCB &dcb, std::int32_t value);  // nullptr: the field is read only
    bool mapWriteResult = true;  // false: a refused write is reported in the driver's code
};

// The block seen as bytes, so that the templates below can reach a field by its offset.
const std::uint8_t *Bytes(const DCB &dcb) { return reinterpret_cast<const std::uint8_t *>(&dcb); }
std::uint8_t *Bytes(DCB &dcb) { return reinterpret_cast<std::uint8_t *>(&dcb); }

template <std::size_t Offset>
std::int32_t UnsignedByte(const DCB &dcb) {
    return Bytes(dcb)[Offset];
}

// The byte is sign-extended: 0xFF reads as -1. WriteByte keeps the low 8 bits, so a written 200
// reads back here as -56.
template <std::size_t Offset>
std::int32_t SignedByte(const DCB &dcb) {
    return static_cast<std::int8_t>(Bytes(dcb)[Offset]);
}

template <std::size_t Offset>
void WriteByte(DCB &dcb, std::int32_t value) {
    Bytes(dcb)[Offset] = static_cast<std::uint8_t>(value);
}

template <std::size_t Offset>
std::int32_t SignedWord(const DCB &dcb) {
    // Copying the bytes avoids an unaligned or wrongly typed access at an arbitrary offset. The
    // word is signed, so 0xFFFF reads as -1.
    std::int16_t word;
    std::memcpy(&word, Bytes(dcb) + Offset, sizeof word);
    return word;
}

template <std::size_t Offset>
void WriteWord(DCB &dcb, std::uint16_t word) {
    std::memcpy(Bytes(dcb) + Offset, &word, sizeof word);
}

// The time-out and limit words take only the low 8 bits of the value.
template <std::size_t Offset>
void WriteLowByteToWord(DCB &dcb, std::int32_t value) {
    // The cast also clears the high byte of the word: 300 is stored as 44 and -1 as 255.
    WriteWord<Offset>(dcb, static_cast<std::uint8_t>(value));
}

// Keeps all 16 low bits, unlike WriteLowByteToWord: 300 stays 300, while 65535 reads back through
// SignedWord as -1.
template <std::size_t Offset>
void WriteLowWord(DCB &dcb, std::int32_t value) {
    WriteWord<Offset>(dcb, static_cast<std::uint16_t>(value));
}

// The flag word follows DsrTimeout; bit 0 is fBinary, bit 14 fRtsflow.
constexpr std::size_t kFlagWordOffset = offsetof(DCB, DsrTimeout) + sizeof(std::uint16_t);
// The flags are bit-fields, to which offsetof cannot be applied, so the word's place is derived
// from its neighbours. The build stops here if the layout no longer has exactly one word between
// them.
static_assert(offsetof(DCB, XonChar) == kFlagWordOffset + sizeof(std::uint16_t));

template <int Bit>
std::int32_t Flag(const DCB &dcb) {
    // The mask drops the copies of the sign bit that the shift brings in, so the result is 0 or 1.
    return (SignedWord<kFlagWordOffset>(dcb) >> Bit) & 1;
}

// Any value but 0 sets the bit. The whole word is read and written back so that the other 15 flags
// stay: 0x0003 with bit 1 cleared becomes 0x0001.
template <int Bit>
void WriteFlag(DCB &dcb, std::int32_t value) {
    auto word = static_cast<std::uint16_t>(SignedWord<kFlagWordOffset>(dcb));
    auto mask = static_cast<std::uint16_t>(1u << Bit);
    WriteWord<kFlagWordOffset>(dcb, static_cast<std::uint16_t>(value != 0 ? word | mask : word & ~mask));
}

template <int Bit>
constexpr DcbField kFlag{Flag<Bit>, WriteFlag<Bit>};

template <std::size_t Offset>
constexpr DcbField kCharacter{SignedByte<Offset>, WriteByte<Offset>};

template <std::size_t Offset>
constexpr DcbField kLowByteWord{SignedWord<Offset>, WriteLowByteToWord<Offset>};

// Without a writer a second argument is ignored. SetCommState is given nothing but the block to
// tell it the port, so the identifier must stay as it was read.
constexpr DcbField kId{UnsignedByte<offsetof(DCB, Id)>, nullptr};
constexpr DcbField kByteSize{UnsignedByte<offsetof(DCB, ByteSize)>, WriteByte<offsetof(DCB, ByteSize)>};
// Rates up to 9600 are stored as they are and higher ones as the driver's code: 19200 becomes
// CBR_19200 and reads back as 19200. A higher rate without a code, such as 12000, is stored as 0.
constexpr DcbField kBaudRate{
    [](const DCB &dcb) { return DcbToBaud(dcb.BaudRate); },
    [](DCB &dcb, std::int32_t value) { dcb.BaudRate = BaudToDcb(value); }};
// The field holds the index of the library's code: 24 is stored as 2, and 3 reads as 40. An
// unknown code is stored as 255, which reads back as -1.
constexpr DcbField kParity{
    [](const DCB &dcb) { return DcbToParity(dcb.Parity); },
    [](DCB &dcb, std::int32_t value) { dcb.Parity = ParityToDcb(value); }};
// The codes are not in index order: 3 is stored as 1, but 2 as 2.
constexpr DcbField kStopBits{
    [](const DCB &dcb) { return DcbToStopBits(dcb.StopBits); },
    [](DCB &dcb, std::int32_t value) { dcb.StopBits = StopBitsToDcb(value); }};
constexpr DcbField kCtsTimeout{SignedWord<offsetof(DCB, CtsTimeout)>,
                               WriteLowByteToWord<offsetof(DCB, CtsTimeout)>, false};
constexpr DcbField kTxDelay{SignedWord<offsetof(DCB, TxDelay)>, WriteLowWord<offsetof(DCB, TxDelay)>};

// Reads the block; with a second argument writes the field and the block.
// A failed read is reported in the driver's own code.
void AccessField(ParamBlock *block, const DcbField &field) {
    Params params(block);
    DCB dcb{};
    int read = GetCommState(PortCommId(params.integer(0)), &dcb);
    if (read < 0) {
        HostRetInt(read);
        return;
    }
    // Taken before the write, which changes this same block.
    std::int32_t old = field.read(dcb);
    std::int32_t result = 0;
    // Only exactly two arguments write. The field is changed in the block just read, so that the
    // port's other settings go back unchanged.
    if (field.write != nullptr && params.count() == 2) {
        field.write(dcb, params.integer(1));
        int written = SetCommState(&dcb);
        result = field.mapWriteResult ? MapCommError(written) : written;
    }
    // A plain read leaves the result at 0 and so returns the value; a write that fails returns its
    // code instead of the old value.
    HostRetInt(result != 0 ? result : old);
}

}  // namespace

void PLSDCBID(ParamBlock *block) { AccessField(block, kId); }
void PLSDCBBAUD(ParamBlock *block) { AccessField(block, kBaudRate); }
void PLSDCBBYTS(ParamBlock *block) { AccessField(block, kByteSize); }
void PLSDCBPARI(ParamBlock *block) { AccessField(block, kParity); }
void PLSDCBSTPB(ParamBlock *block) { AccessField(block, kStopBits); }
void PLSDCBRLST(ParamBlock *block) { AccessField(block, kLowByteWord<offsetof(DCB, RlsTimeout)>); }
void PLSDCBCTST(ParamBlock *block) { AccessField(block, kCtsTimeout); }
void PLSDCBDSRT(ParamBlock *block) { AccessField(block, kLowByteWord<offsetof(DCB, DsrTimeout)>); }
// The numbers are bit positions in the flag word; bits 5, 6 and 15 have no function here.
void PLSDCBFBIN(ParamBlock *block) { AccessField(block, kFlag<0>); }
void PLSDCBFRTD(ParamBlock *block) { AccessField(block, kFlag<1>); }
void PLSDCBFPAR(ParamBlock *block) { AccessField(block, kFlag<2>); }
void PLSDCBOCTF(ParamBlock *block) { AccessField(block, kFlag<3>); }
void PLSDCBODSR(ParamBlock *block) { AccessField(block, kFlag<4>); }
void PLSDCBFDTR(ParamBlock *block) { AccessField(block, kFlag<7>); }
void PLSDCBFOUX(ParamBlock *block) { AccessField(block, kFlag<8>); }
void PLSDCBFINX(ParamBlock *block) { AccessField(block, kFlag<9>); }
void PLSDCBFPEC(ParamBlock *block) { AccessField(block, kFlag<10>); }
void PLSDCBFNUL(ParamBlock *block) { AccessField(block, kFlag<11>); }
void PLSDCBFCHE(ParamBlock *block) { AccessField(block, kFlag<12>); }
void PLSDCBFDTF(ParamBlock *block) { AccessField(block, kFlag<13>); }
void PLSDCBFRTF(ParamBlock *block) { AccessField(block, kFlag<14>); }
void PLSDCBXONC(ParamBlock *block) { AccessField(block, kCharacter<offsetof(DCB, XonChar)>); }
void PLSDCBXOFC(ParamBlock *block) { AccessField(block, kCharacter<offsetof(DCB, XoffChar)>); }
void PLSDCBXONL(ParamBlock *block) { AccessField(block, kLowByteWord<offsetof(DCB, XonLim)>); }
void PLSDCBXOFL(ParamBlock *block) { AccessField(block, kLowByteWord<offsetof(DCB, XoffLim)>); }
void PLSDCBPECH(ParamBlock *block) { AccessField(block, kCharacter<offsetof(DCB, PeChar)>); }
void PLSDCBEOFC(ParamBlock *block) { AccessField(block, kCharacter<offsetof(DCB, EofChar)>); }
void PLSDCBEVTC(ParamBlock *block) { AccessField(block, kCharacter<offsetof(DCB, EvtChar)>); }
void PLSDCBTXDL(ParamBlock *block) { AccessField(block, kTxDelay); }

}  // namespace pelion
