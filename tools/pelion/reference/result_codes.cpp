/*
 * Answers which result code has a given value or a given name, from one constant table of values,
 * names and meanings. Both lookups walk the table from its top and return a pointer into it, so a
 * result stays valid while the program runs and is not the caller's to free. A value or name
 * without a row gives nullptr, which the script evaluator takes as a sign to try the key names
 * next.
 */
#include "reference/result_codes.h"

#include "reference/names.h"

namespace pelion::reference {
namespace {

// The rows stand in falling order of value, which resultCodes() passes on to its callers, so a new
// code goes in at its place. The values have gaps (nothing between -1 and -463, and no -464), so a
// row's index cannot be worked out from its value.
constexpr ResultCodeInfo kCodes[] = {
    {0, "PLCSUCCESSFUL", "the operation succeeded"},
    {-1, "PLCUNDEFINEDERROR", "an error that has no code of its own"},
    {-463, "PLCREXMITACKEDBLOCK", "a block came again that was already acknowledged"},
    {-465, "PLCZMGARBLEDPACKET", "too much garbage or misplaced ZMODEM data, and the retries ran out"},
    {-466, "PLCZMBADESCAPE", "a ZMODEM escape sequence was not valid"},
    {-467, "PLCZMBADHEXDIGIT", "a ZMODEM hex header held a character that is not a hex digit"},
    {-468, "PLCZMFILESKIPPED", "the receiver skipped the file"},
    {-469, "PLCZMNEWFILESMALLER", "the file was not replaced: the new one is smaller"},
    {-470, "PLCZMDATELENMATCH", "the file was not replaced: it has the same date and length"},
    {-471, "PLCZMEXNEWER", "the file was not replaced: the existing one is newer"},
    {-472, "PLCFILESEEKERROR", "a position in a file could not be reached"},
    {-473, "PLCFILEEXISTS", "the file exists already and may not be overwritten"},
    {-474, "PLCFILECLOSEERROR", "a file could not be closed"},
    {-475, "PLCFILEWRITEERROR", "a file could not be written"},
    {-476, "PLCFEATURENOTAVAILABLE", "the feature is not available"},
    {-477, "PLCQUEUEWENTEMPTY", "the receive queue ran empty before the count was reached"},
    {-478, "PLCTERMINATORREACHED", "the terminator character arrived and ended the input"},
    {-479, "PLCMAXLENGTHREACHED", "the input reached the greatest length allowed"},
    {-480, "PLCEOTDETECTED", "the sender ended the transfer (EOT)"},
    {-481, "PLCRECEIVEQUEUETOOSMALL", "the port's receive queue is too small for the transfer's blocks"},
    {-482, "PLCBLOCKFRAMINGERROR", "a block began with a byte that begins no block"},
    {-483, "PLCBADBLOCKNUMBER", "a block arrived with the wrong block number"},
    {-484, "PLCREMOTEABORT", "the far end cancelled the transfer"},
    {-485, "PLCLOCALABORT", "the transfer was cancelled from the keyboard"},
    {-486, "PLCNOREMOTERESPONSE", "the far end did not answer"},
    {-487, "PLCBADBLOCKCHECK", "a block's checksum or CRC was wrong too often"},
    {-488, "PLCUNABLETOOPENFILE", "a file could not be opened or created"},
    {-489, "PLCNOCARRIER", "the carrier (DCD) was lost or never came"},
    {-490, "PLCNOTFOUND", "what was looked for was not found"},
    {-491, "PLCABORT", "the abort key ended the operation"},
    {-492, "PLCTIMEDOUT", "the time allowed ran out"},
    {-493, "PLCNOMEMORY", "there was not enough memory"},
    {-494, "PLCNOINTSPECIFIED", "no interrupt was specified"},
    {-495, "PLCNOINTAVAILABLE", "no interrupt is available"},
    {-496, "PLCNOUARTPRESENT", "the port's device is missing, busy or failed"},
    {-497, "PLCINVALIDPORT", "the port number is not valid or the port is not open"},
    {-498, "PLCQUEUEISEMPTY", "the receive queue is empty"},
    {-499, "PLCQUEUEISFULL", "the transmit queue is full"},
    {-500, "PLCINVALIDPARAMETER", "an argument is out of range or not valid"},
};
} // namespace

// The span looks straight at the table and takes its length from the array, so a row added above
// appears here without further change.
std::span<const ResultCodeInfo> resultCodes() { return kCodes; }

// Tests the rows one by one, since the gaps rule out indexing: -484 finds PLCREMOTEABORT, while
// -464 runs through the whole table and gives nullptr.
const ResultCodeInfo *findResultCode(int value)
{
    for (const ResultCodeInfo &code : kCodes)
        if (code.value == value)
            return &code;
    return nullptr;
}

// Leaves the comparison to sameName, the same test the evaluator uses for procedure names, so both
// kinds of name match by one rule.
const ResultCodeInfo *findResultCode(std::string_view name)
{
    for (const ResultCodeInfo &code : kCodes)
        if (sameName(code.name, name))
            return &code;
    return nullptr;
}

} // namespace pelion::reference
