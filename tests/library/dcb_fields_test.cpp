// Direct access to the fields of a port's device control block.
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/loop_port.h"

namespace pelion::testing {
namespace {

// A field of the block, read as its unsigned bits and written from them.
struct Field {
    // Reads through the member's own unsigned type, so a character field holding 0xFF comes out as
    // 255 even where the type is signed. Without that step the widening to 32 bits would give
    // 0xFFFFFFFF, and the comparison with Row::written would fail.
    std::uint32_t (*get)(const DCB &dcb);
    // Narrows the bits to the member's type before storing them, so the 0xF0 preset of XoffChar
    // lands as the byte that the library then reports as -16.
    void (*set)(DCB &dcb, std::uint32_t bits);
};

// Builds the pair of accessors for one member. Lambdas are needed because many members are
// bit-fields, and C++ has no pointers or references to those. The lambdas capture nothing, which
// is what lets them convert to the plain function pointers of Field.
#define DCB_FIELD(member)                                                                \
    Field {                                                                              \
        [](const DCB &dcb) -> std::uint32_t {                                            \
            return static_cast<std::make_unsigned_t<decltype(dcb.member)>>(dcb.member); \
        },                                                                               \
            [](DCB &dcb, std::uint32_t bits) {                                           \
                dcb.member = static_cast<decltype(dcb.member)>(bits);                    \
            }                                                                            \
    }

// Tests the PLSDCB functions by comparing what they return with the block itself, which the tests
// read and preset through Dcb and SetDcb. The library's answer is therefore never checked against
// another library answer.
class DcbFieldsTest : public LoopPortTest {
protected:
    // Compares every byte of the two blocks, so a change to a field that the test does not name is
    // noticed too.
    static bool Same(const DCB &a, const DCB &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

    // The number of arguments selects the action: the port alone reads, and the port with a value
    // reads and then writes. An absent value is not the same as 0, because 0 is a real argument
    // that clears a flag.
    std::int32_t Access(const char *function, std::optional<std::int32_t> value = std::nullopt,
                        int port = kPort) {
        std::vector<Arg> args = {Arg::integer(port)};
        if (value) args.push_back(Arg::integer(*value));
        return Int(function, args);
    }
};

// One exchange with one function. For the first PLSDCBPARI row, the block is preset to EVENPARITY,
// both calls answer 24, and the argument 40 leaves MARKPARITY in the field.
struct Row {
    const char *function;
    Field field;
    // Bits put in the field before the calls, in the driver's coding and not the library's.
    std::uint32_t preset;
    std::int32_t argument;
    // Expected result of the read and of the write alike, in the library's coding and with its
    // sign: a preset of 0x8001 is answered as -32767.
    std::int32_t old;
    // Expected field bits after the write, in the driver's coding. An argument of 300 is 0x12C, so
    // a field that takes the low 8 bits ends up with 0x2C, which is 44.
    std::uint32_t written;
};

std::vector<Row> Rows() {
    std::vector<Row> rows = {
        {"PLSDCBBAUD", DCB_FIELD(BaudRate), 9600, 19200, 9600, CBR_19200},
        {"PLSDCBBAUD", DCB_FIELD(BaudRate), CBR_19200, 2400, 19200, 2400},
        {"PLSDCBBAUD", DCB_FIELD(BaudRate), CBR_110, 256000, 110, CBR_256000},
        {"PLSDCBBAUD", DCB_FIELD(BaudRate), 57600, 115200, 57600, CBR_115200},
        {"PLSDCBBAUD", DCB_FIELD(BaudRate), CBR_921600, 57600, 921600, 57600},
        {"PLSDCBBAUD", DCB_FIELD(BaudRate), CBR_230400, 460800, 230400, CBR_460800},
        {"PLSDCBBYTS", DCB_FIELD(ByteSize), 7, 0x108, 7, 8},
        {"PLSDCBPARI", DCB_FIELD(Parity), EVENPARITY, 40, 24, MARKPARITY},
        {"PLSDCBPARI", DCB_FIELD(Parity), SPACEPARITY, 8, 56, ODDPARITY},
        {"PLSDCBSTPB", DCB_FIELD(StopBits), ONE5STOPBITS, 2, 3, TWOSTOPBITS},
        {"PLSDCBSTPB", DCB_FIELD(StopBits), TWOSTOPBITS, 1, 2, ONESTOPBIT},
        // The 16-bit time-outs and limits take the low 8 bits and give all 16 back.
        {"PLSDCBRLST", DCB_FIELD(RlsTimeout), 0x8001, 300, -32767, 44},
        {"PLSDCBCTST", DCB_FIELD(CtsTimeout), 1000, 0x1FF, 1000, 0xFF},
        {"PLSDCBDSRT", DCB_FIELD(DsrTimeout), 0, 65, 0, 65},
        {"PLSDCBXONL", DCB_FIELD(XonLim), 256, 300, 256, 44},
        {"PLSDCBXOFL", DCB_FIELD(XoffLim), 0xFFFF, -1, -1, 0xFF},
        // Characters come back sign-extended.
        {"PLSDCBXONC", DCB_FIELD(XonChar), 17, 19, 17, 19},
        {"PLSDCBXOFC", DCB_FIELD(XoffChar), 0xF0, 0x141, -16, 0x41},
        {"PLSDCBPECH", DCB_FIELD(PeChar), 0x80, 0, -128, 0},
        {"PLSDCBEOFC", DCB_FIELD(EofChar), 26, 255, 26, 0xFF},
        {"PLSDCBEVTC", DCB_FIELD(EvtChar), 0x7F, 0x100 + 'E', 127, 'E'},
        // The transmit delay word is written whole.
        {"PLSDCBTXDL", DCB_FIELD(TxDelay), 0x9000, 0x12345, -28672, 0x2345},
    };
    // Each flag is set by any nonzero value and cleared by 0.
    struct Flag {
        const char *function;
        Field field;
    } flags[] = {
        {"PLSDCBFBIN", DCB_FIELD(fBinary)},     {"PLSDCBFRTD", DCB_FIELD(fRtsDisable)},
        {"PLSDCBFPAR", DCB_FIELD(fParity)},     {"PLSDCBOCTF", DCB_FIELD(fOutxCtsFlow)},
        {"PLSDCBODSR", DCB_FIELD(fOutxDsrFlow)}, {"PLSDCBFDTR", DCB_FIELD(fDtrDisable)},
        {"PLSDCBFOUX", DCB_FIELD(fOutX)},       {"PLSDCBFINX", DCB_FIELD(fInX)},
        {"PLSDCBFPEC", DCB_FIELD(fPeChar)},     {"PLSDCBFNUL", DCB_FIELD(fNull)},
        {"PLSDCBFCHE", DCB_FIELD(fChEvt)},      {"PLSDCBFDTF", DCB_FIELD(fDtrflow)},
        {"PLSDCBFRTF", DCB_FIELD(fRtsflow)},
    };
    for (const Flag &flag : flags) {
        rows.push_back({flag.function, flag.field, 0, 5, 0, 1});
        rows.push_back({flag.function, flag.field, 1, 0, 1, 0});
    }
    return rows;
}

#undef DCB_FIELD

TEST_F(DcbFieldsTest, EachFunctionReadsItsFieldAndWritesItGivenAValue) {
    for (const Row &row : Rows()) {
        SCOPED_TRACE(std::string(row.function) + " preset " + std::to_string(row.preset) +
                     " argument " + std::to_string(row.argument));
        // Each row starts from the block that the row before it left behind, and only the field
        // under test is preset.
        DCB before = Dcb();
        row.field.set(before, row.preset);
        SetDcb(before);

        // Without a value: the field, and nothing changes.
        EXPECT_EQ(Access(row.function), row.old);
        EXPECT_TRUE(Same(Dcb(), before));

        // With one: the old value, the field written, every other field kept.
        EXPECT_EQ(Access(row.function, row.argument), row.old);
        DCB after = Dcb();
        EXPECT_EQ(row.field.get(after), row.written);
        // Putting the preset back into the copy cancels the one permitted change, so a difference
        // that remains must lie in another field.
        row.field.set(after, row.preset);
        EXPECT_TRUE(Same(after, before));
    }
}

TEST_F(DcbFieldsTest, IdentifierIsReadOnly) {
    // Port numbers count from 0 and the driver's names from 1, so port 3 needs the variable for
    // COM4, set before the port is opened.
    ScopedEnv com4("PELION_COM4", "loop");
    ASSERT_EQ(Int("PLOPENCOM", {Arg::integer(3), Arg::integer(64), Arg::integer(64), Arg::integer(0)}), 0);
    // Two open ports are asked, so the answer has to follow the port number.
    EXPECT_EQ(Access("PLSDCBID", std::nullopt, 3), 3);
    EXPECT_EQ(Access("PLSDCBID"), kPort);
}

TEST_F(DcbFieldsTest, ARefusedWriteChangesNothingAndReportsTheResultCode) {
    struct Case {
        const char *function;
        std::int32_t argument;
    } cases[] = {
        {"PLSDCBBAUD", 76800},  // no rate code: written as 0
        {"PLSDCBBYTS", 9},
        {"PLSDCBBYTS", 4},
        {"PLSDCBPARI", 2},      // not a parity code of the library
        {"PLSDCBSTPB", 0},
        {"PLSDCBSTPB", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.argument));
        DCB before = Dcb();
        EXPECT_EQ(Access(c.function, c.argument), -500);
        EXPECT_TRUE(Same(Dcb(), before));
    }
}

}  // namespace
}  // namespace pelion::testing
