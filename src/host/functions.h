// The host-callable functions, each defined in the file of its subsystem.
#pragma once

#include "pelion/lck.h"

namespace pelion {

// Library lifecycle and results.
void PLLOADLIBRARY(ParamBlock *params);
// DISPATCHAPI casts a request's entry address to LckFunction and calls it with the ParamBlock
// pointer held in ext. A declaration here with other parameters would no longer match the way it
// is called.
void PLUNLOADLIBRARY(ParamBlock *params);
// The return type is void, so a result for the host goes out through HostRetInt, HostRetLogical or
// HostRetString, each a service call made while the function is still running.
void PLGMAXCOM(ParamBlock *params);
void PLASYNCREV(ParamBlock *params);
void PLASYNCVER(ParamBlock *params);
void PLERRTOTXT(ParamBlock *params);

// Opening and closing ports.
void PLOPENCOM(ParamBlock *params);
void PLCLOSECOM(ParamBlock *params);

// Transmitting.
void PLTXCHAR(ParamBlock *params);
// A character argument comes with its own length and may hold zero bytes, so it is read as the
// view from Params::chars. Code that looks for a terminating zero could stop early or run past the
// data.
void PLTXBUFFER(ParamBlock *params);
void PLTXSTRING(ParamBlock *params);
void PLTXNOW(ParamBlock *params);

// Receiving.
void PLRXCHAR(ParamBlock *params);
void PLWAITCHR(ParamBlock *params);
void PLWTRXCNT(ParamBlock *params);
// A variable to be filled is passed as a locator, read with Params::locator and written with
// StoreChars or StoreInt. When StoreChars returns false, no block could be had and the variable is
// unchanged.
void PLRXSTRING(ParamBlock *params);
void PLRXBUFFER(ParamBlock *params);

// Queue status and flushing.
void PLFLUSHRX(ParamBlock *params);
void PLFLUSHTX(ParamBlock *params);
void PLGRXCOUNT(ParamBlock *params);
void PLGRXOVFLO(ParamBlock *params);
void PLGRXSPACE(ParamBlock *params);
void PLGTXCOUNT(ParamBlock *params);
void PLGTXSPACE(ParamBlock *params);
// For a yes or no answer, HostRetLogical puts 1 or 0 in the value's length field, the same field
// that Params::logical tests on the way in.
void PLRXEMPTY(ParamBlock *params);
void PLRXFULL(ParamBlock *params);
void PLTXEMPTY(ParamBlock *params);
void PLTXFULL(ParamBlock *params);

// Device control block fields.
void PLSDCBID(ParamBlock *params);
// Parameters count from 0, so with two passed, Params::has(1) is true and has(2) is false. An
// argument that may be omitted must be tested this way before it is read.
void PLSDCBBAUD(ParamBlock *params);
void PLSDCBBYTS(ParamBlock *params);
void PLSDCBPARI(ParamBlock *params);
void PLSDCBSTPB(ParamBlock *params);
void PLSDCBRLST(ParamBlock *params);
void PLSDCBCTST(ParamBlock *params);
void PLSDCBDSRT(ParamBlock *params);
void PLSDCBFBIN(ParamBlock *params);
void PLSDCBFRTD(ParamBlock *params);
void PLSDCBFPAR(ParamBlock *params);
void PLSDCBOCTF(ParamBlock *params);
void PLSDCBODSR(ParamBlock *params);
void PLSDCBFDTR(ParamBlock *params);
void PLSDCBFOUX(ParamBlock *params);
void PLSDCBFINX(ParamBlock *params);
void PLSDCBFPEC(ParamBlock *params);
void PLSDCBFNUL(ParamBlock *params);
void PLSDCBFCHE(ParamBlock *params);
void PLSDCBFDTF(ParamBlock *params);
void PLSDCBFRTF(ParamBlock *params);
void PLSDCBXONC(ParamBlock *params);
void PLSDCBXOFC(ParamBlock *params);
void PLSDCBXONL(ParamBlock *params);
void PLSDCBXOFL(ParamBlock *params);
void PLSDCBPECH(ParamBlock *params);
void PLSDCBEOFC(ParamBlock *params);
void PLSDCBEVTC(ParamBlock *params);
void PLSDCBTXDL(ParamBlock *params);

// Line settings and flow control.
void PLSETBAUD(ParamBlock *params);
// Params::integer gives the full signed 32 bits with no range check. A value meant for a narrower
// field has to be checked first, since 65536 cut to 16 bits becomes 0.
void PLSPARITY(ParamBlock *params);
void PLSWORDLEN(ParamBlock *params);
void PLSSTOPBIT(ParamBlock *params);
void PLSETUART(ParamBlock *params);
void PLGETBAUD(ParamBlock *params);
void PLGPARITY(ParamBlock *params);
void PLGWORDLEN(ParamBlock *params);
void PLGSTOPBIT(ParamBlock *params);
void PLSDTRDSRF(ParamBlock *params);
void PLSRTSCTSF(ParamBlock *params);
void PLSXONOFFF(ParamBlock *params);
void PLSXONCHR(ParamBlock *params);
void PLSXOFFCHR(ParamBlock *params);
void PLGFLOSTAT(ParamBlock *params);

// Modem status and line control.
void PLCTRLDTR(ParamBlock *params);
// A service call can leave a function by throwing HostAbandon, which unwinds to DISPATCHAPI.
// Anything that must be undone on that path needs a destructor, as ScopedBlock has for its block.
void PLCTRLRTS(ParamBlock *params);
void PLTXBREAK(ParamBlock *params);
void PLGETCD(ParamBlock *params);
void PLGETCTS(ParamBlock *params);
void PLGETDSR(ParamBlock *params);
void PLGETRI(ParamBlock *params);
void PLGETFE(ParamBlock *params);
void PLGETOE(ParamBlock *params);
void PLGETPE(ParamBlock *params);
void PLGETBI(ParamBlock *params);
void PLGETCOMER(ParamBlock *params);
void PLESCCOMFU(ParamBlock *params);

// Timers and timing.
void PLGETSEC(ParamBlock *params);
void PLGETTICK(ParamBlock *params);
// The host may enter the library again during a service call and select another instance.
// RunService selects the caller's instance again before it returns, so the outer function goes on
// with its own handle table.
void PLWAIT(ParamBlock *params);
void PLCRTTIMER(ParamBlock *params);
void PLDALTIMER(ParamBlock *params);
void PLDSYTIMER(ParamBlock *params);
void PLGTIMER(ParamBlock *params);
void PLRESTRTTM(ParamBlock *params);
void PLRESUMETM(ParamBlock *params);
void PLSTOPTM(ParamBlock *params);

// Buffer checks, bit helpers and directories.
void PLCKSUMBUF(ParamBlock *params);
void PLCXORBUF(ParamBlock *params);
void PLCRCBUF(ParamBlock *params);
void PLBITAND(ParamBlock *params);
void PLBITOR(ParamBlock *params);
void PLHIGHBYTE(ParamBlock *params);
void PLLOWBYTE(ParamBlock *params);
void PLMAKEWORD(ParamBlock *params);
void PLRINGBELL(ParamBlock *params);
void PLISDIR(ParamBlock *params);
// Where a zero-terminated string is needed, CopyCharParam makes one in a new block of length + 1
// bytes, so 3 characters take 4. The caller owns that block and must free it.
void PLMKDIR(ParamBlock *params);
void PLRMDIR(ParamBlock *params);

// Modem command set and its settings.
void PLMAUTOANS(ParamBlock *params);
void PLMDIAL(ParamBlock *params);
// CommandBuffer takes 61 characters, so a 3-character prefix leaves 58. Once an append does not
// fit, later ones fail too, even short ones, and one test of overflowed() after composing is
// enough.
void PLMDIALMOD(ParamBlock *params);
void PLMECHO(ParamBlock *params);
void PLMESCAPE(ParamBlock *params);
void PLMEXTRES(ParamBlock *params);
void PLMFULHALF(ParamBlock *params);
void PLMGETRESP(ParamBlock *params);
void PLMHOOK(ParamBlock *params);
void PLMQUIET(ParamBlock *params);
void PLMRESET(ParamBlock *params);
void PLMSETREG(ParamBlock *params);
void PLMSPDDIAL(ParamBlock *params);
void PLMSPEAKER(ParamBlock *params);
// The count from SendCommandLine includes the terminator, 5 for a line of 4 characters, and is the
// same when writes fail, so it does not prove that the command was sent.
void PLMTXCMD(ParamBlock *params);
void PLMVERBOSE(ParamBlock *params);
void PLSETSMOPT(ParamBlock *params);

// XMODEM and YMODEM transfers, and the transfer settings.
void PLRXMODEM(ParamBlock *params);
void PLTXMODEM(ParamBlock *params);
void PLRXMOD1K(ParamBlock *params);
void PLTXMOD1K(ParamBlock *params);
void PLRYMODEM(ParamBlock *params);
void PLTYMODEM(ParamBlock *params);
void PLRYMODEMB(ParamBlock *params);
void PLTYMODEMB(ParamBlock *params);
void PLRXMOD1KG(ParamBlock *params);
void PLRYMODGB(ParamBlock *params);
void PLTXMOD1KG(ParamBlock *params);
void PLTYMODGB(ParamBlock *params);
void PLSETTRANS(ParamBlock *params);

// ZMODEM transfers.
void PLRZMODEM(ParamBlock *params);
// Memory from HandleMalloc is an entry in the handle table of the instance that was current at the
// time. It must be freed while that instance is current, because HandleMallocFree looks the index
// up in the current table.
void PLTZMODEM(ParamBlock *params);

// Terminal windows and emulations, emulated output and ASCII transfers.
void PLSETTERM(ParamBlock *params);
void PLTERMEXIT(ParamBlock *params);
void PLWINCTRL(ParamBlock *params);
void PLTTYTERM(ParamBlock *params);
void PLANSITERM(ParamBlock *params);
void PLVT100TER(ParamBlock *params);
void PLVT52TERM(ParamBlock *params);
void PLSAYANSI(ParamBlock *params);
void PLSAYVT100(ParamBlock *params);
void PLSAYVT52(ParamBlock *params);
void PLRXASCII(ParamBlock *params);
void PLTXASCII(ParamBlock *params);

}  // namespace pelion
