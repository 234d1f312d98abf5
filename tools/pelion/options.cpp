/*
 * Turns the command line into an Options value, or throws UsageError with the message to show.
 * parseOptions reads the words from left to right and settles which command runs; for send,
 * receive and term it hands the rest to parseLineCommand, which has its own options and checks the
 * file names against the protocol. Both consume an option's value by moving the loop index on, so
 * the order in which words are read matters. The usage text is kept here too, next to the parsing
 * it describes.
 */
#include "options.h"

#include <cstdlib>
#include <exception>

#include "port_option.h"

namespace pelion::cli {

// Adjacent literals join into one string, so each line must carry its own \\n. The protocol and
// emulation names are repeated here by hand: a change to the tables below needs one here as well.
const char kUsage[] =
    "usage: pelion [OPTION]... run SCRIPT [ARG]...  run a script (- reads it from standard\n"
    "                                         input); PARAMETERS reads the ARGs\n"
    "       pelion [OPTION]... -e LINE...     run lines given here, in order\n"
    "       pelion [OPTION]... demo           the demonstration: two hosts, modems, transfers\n"
    "       pelion [OPTION]...                the interactive command window (on a terminal)\n"
    "       pelion help [NAME]                the reference: every function, result code\n"
    "                                         and key code\n"
    "       pelion send [LINE OPTION]... FILE...   send files (ZMODEM unless --protocol)\n"
    "       pelion receive [LINE OPTION]... [DIR|FILE]  receive files (into DIR, by\n"
    "                                         default here; XMODEM into the FILE named)\n"
    "       pelion term [LINE OPTION]...      a terminal session on the line\n"
    "\n"
    "Options of send, receive and term (after the command):\n"
    "  --port SPEC       the line (default: COM1 as PELION_COM1 names it); SPEC\n"
    "                    alone is COM1, COMn=SPEC another port\n"
    "  --baud N          the line's rate in bits per second\n"
    "  --protocol P      send, receive: zmodem (default), ymodem, ymodem-g, xmodem,\n"
    "                    xmodem-1k or xmodem-1k-g\n"
    "  --hold S          send, receive: keep the status window S seconds at the end\n"
    "  --emulation E     term: tty, ansi (default), vt100 or vt52\n"
    "  --log FILE        term: append what arrives to FILE\n"
    "A terminal session receives a file a ZMODEM sender starts at once; Ctrl-]\n"
    "opens its prompt: q ends the session, s FILE... sends files, Esc goes back.\n"
    "Send and receive exit with 0 when every file went, 1 when the transfer\n"
    "failed (its result on standard error), 2 on a usage error.\n"
    "\n"
    "Runs programs of the host language against the library: statements one\n"
    "to a line, library functions called by name.  On a terminal the library's\n"
    "windows are drawn as they change and keys reach the program as the host's\n"
    "key codes.\n"
    "\n"
    "  -e LINE           a line of a program, e.g. '? PLOPENCOM(0, 1024, 1024, 0)';\n"
    "                    several -e make one program, line after line\n"
    "  --lib PATH        the library to load (default: $PELION_LIBRARY, else\n"
    "                    ../lib/libpelion.so beside this program)\n"
    "  --port COMn=SPEC  the line behind COMn, as PELION_COMn names it: a device\n"
    "                    path, pty:LINK, tcp:HOST:PORT, rfc2217:HOST:PORT,\n"
    "                    cable:NAME, modem:NUMBER or loop (COM10 and above raise\n"
    "                    the number of ports)\n"
    "  --screens         print each window as text when it is released and at the\n"
    "                    end (for runs without a terminal)\n"
    "  --version         print the version\n"
    "  --help            print this help\n"
    "\n"
    "The language:\n"
    "  n = PLOPENCOM(0, 1024, 1024, 0)   assignment      ? n, 'text'   print on a new line\n"
    "  ?? x                              print on the same line   = f(x)  evaluate, discard\n"
    "  'text' \"text\" [text]  12  1.5  .T.  .F.   + - * /   = == <> # < > <= >=\n"
    "  .AND. .OR. .NOT. ( )   DIMENSION keys(3)   keys(1) = 27   @name passes by reference\n"
    "  IF c / ELSE / ENDIF   DO WHILE c / ENDDO with EXIT and LOOP   QUIT [status]\n"
    "  FOR i = 1 TO n [STEP s] / NEXT   DO CASE / CASE c / OTHERWISE / ENDCASE\n"
    "  PROCEDURE p / FUNCTION f with PARAMETERS a, b  LOCAL c  RETURN [x]\n"
    "  DO p [WITH x, @y]   f(x)   HELP [NAME]   * comment line   && comment\n"
    "  CHR ASC LEN STR VAL LTRIM RTRIM ALLTRIM SUBSTR LEFT RIGHT UPPER LOWER\n"
    "  REPLICATE SPACE PADR PADL AT STRTRAN INT ROUND MOD ABS MAX MIN INKEY\n"
    "  SECONDS FILE TIME DATE CTOD DTOC DOW GETENV PCOUNT; the result codes\n"
    "  (PLCTIMEDOUT ...) and keys (KEY_ESC ...) by name; and every function of\n"
    "  the library (PLxxx) by name: pelion help lists them\n"
    "\n"
    "Exit status: 0 when all went well (or QUIT's status), 1 when a statement\n"
    "failed or the library raised an error, 2 when the command line or the\n"
    "script's text is wrong.\n"
    "\n"
    "Example: pelion --port COM1=loop -e '? PLOPENCOM(0, 1024, 1024, 0)' -e '? PLCLOSECOM(0, 0)'\n";

namespace {

// The spellings --protocol accepts. parseLineCommand decides from the name itself whether a
// protocol sends batches, so a new batch protocol needs a name that its test recognises.
constexpr const char *kProtocols[] = {"zmodem", "ymodem", "ymodem-g", "xmodem", "xmodem-1k",
                                      "xmodem-1k-g"};
constexpr const char *kEmulations[] = {"tty", "ansi", "vt100", "vt52"};

// Returns the value when it equals one of the choices exactly, case included. The list for the
// message is built along the way and is complete only when no choice matched. Taking the array by
// reference keeps its length, which the range loop needs.
template <std::size_t N>
std::string oneOf(const std::string &option, const std::string &value, const char *const (&choices)[N])
{
    std::string list;
    for (const char *c : choices) {
        if (value == c)
            return value;
        list += std::string(list.empty() ? "" : ", ") + c;
    }
    throw UsageError{option + " is one of " + list + ", not '" + value + "'"};
}

// Accepts a value only when the whole of it is a number in range. For \"9600x\" stol stops after 4
// of the 5 characters, so used differs from the size and the value is refused.
long numberOf(const std::string &option, const std::string &value, long lowest, long highest)
{
    std::size_t used = 0;
    long n = -1;
    try {
        n = std::stol(value, &used);
    } catch (const std::exception &) {
        // Text without a number, or one too large for a long, makes stol throw; the 0 sends both
        // to the same message as a number out of range.
        used = 0;
    }
    if (used == 0 || used != value.size() || n < lowest || n > highest)
        throw UsageError{option + " wants a number from " + std::to_string(lowest) + " to " +
                         std::to_string(highest) + ", not '" + value + "'"};
    return n;
}

// What follows send, receive or term: its options, then (send, receive)
// the files.
void parseLineCommand(Options &options, int argc, char **argv, int first)
{
    // Splits the options into two sets: --protocol and --hold exist only for transfers,
    // --emulation and --log only for term. One given to the wrong command falls through to the
    // unknown option error.
    const bool transfer = options.command != Options::Command::Term;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t eq = arg.find('=');
        // Stays empty for a word without leading dashes, so a file called a=b is not taken for an
        // option. Without an equals sign eq is npos and substr gives the whole word.
        const std::string name = arg.compare(0, 2, "--") == 0 ? arg.substr(0, eq) : "";
        // Takes the text after the first equals sign, so --port=COM2=loop gives COM2=loop, or else
        // the next word. The second form advances i, so a branch must call this once only.
        auto value = [&]() {
            if (eq != std::string::npos)
                return arg.substr(eq + 1);
            if (i + 1 >= argc)
                throw UsageError{name + " needs a value"};
            return std::string(argv[++i]);
        };
        if (name == "--port") {
            // The number kept here is the one openLine passes to the library, counted from 0.
            options.port = choosePort(value(), true);
        } else if (name == "--baud") {
            // The rates the line settings take: 110 up to 115200 and beyond.
            options.baud = numberOf(name, value(), 110, 921600);
        } else if (transfer && name == "--protocol") {
            options.protocol = oneOf(name, value(), kProtocols);
        } else if (transfer && name == "--hold") {
            options.hold = static_cast<int>(numberOf(name, value(), 0, 3600));
        } else if (!transfer && name == "--emulation") {
            options.emulation = oneOf(name, value(), kEmulations);
        } else if (!transfer && name == "--log") {
            options.log = value();
        } else if (arg == "--") {
            // Words after -- are taken as they stand, which lets a file name begin with a dash.
            // This test must come before the next one, which would refuse -- as an unknown option.
            options.files.insert(options.files.end(), argv + i + 1, argv + argc);
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A single dash is too short for this test and is handled as a plain word. The word
            // before first is the command's own name, used in the message.
            throw UsageError{"unknown option '" + arg + "' of " + argv[first - 1]};
        } else if (transfer) {
            options.files.push_back(arg);
        } else {
            throw UsageError{"term takes no '" + arg + "'"};
        }
    }
    // True for zmodem and for names beginning with ymodem, so ymodem-g counts too. The checks wait
    // until the loop is done because --protocol may come after the files.
    const bool batch = options.protocol == "zmodem" || options.protocol.compare(0, 6, "ymodem") == 0;
    if (options.command == Options::Command::Send && options.files.empty())
        throw UsageError{"send needs a FILE"};
    if (options.command == Options::Command::Send && !batch && options.files.size() > 1)
        throw UsageError{options.protocol + " sends one FILE"};
    // XMODEM does not transmit a file name, so the user has to give exactly one: none is refused
    // as well as two.
    if (options.command == Options::Command::Receive && !batch && options.files.size() != 1)
        throw UsageError{options.protocol + " receives into the one FILE named"};
    // With a batch protocol the name may be left out, so only a second one is an error.
    if (options.command == Options::Command::Receive && batch && options.files.size() > 1)
        throw UsageError{options.protocol + " receives into one DIR"};
}

} // namespace

Options parseOptions(int argc, char **argv)
{
    Options options;
    bool commandGiven = false;
    // Refuses a second command, and a command after -e. The -e branch checks the other order, so
    // the two cannot be mixed either way round.
    auto command = [&](Options::Command c, const std::string &word) {
        if (commandGiven || !options.lines.empty())
            throw UsageError{"'" + word + "' cannot come with another command or -e"};
        commandGiven = true;
        options.command = c;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Matches the option alone or followed by an equals sign: --lib and --lib=x match,
        // --library does not.
        auto is = [&](const std::string &option) {
            return arg == option || arg.compare(0, option.size() + 1, option + "=") == 0;
        };
        // Call only after is() has matched: a longer word is then known to have an equals sign
        // right after the option, and the value starts one past it. Otherwise the next word is
        // consumed.
        auto valueOf = [&](const std::string &option) {
            if (arg.size() > option.size())
                return arg.substr(option.size() + 1);
            if (i + 1 >= argc)
                throw UsageError{option + " needs a value"};
            return std::string(argv[++i]);
        };
        // Returns fresh options at once, so the settings read before it are dropped and the words
        // after it are not examined. A mistake earlier on the line has already thrown.
        if (arg == "--help" || arg == "-h" || arg == "--version") {
            Options only;
            only.command = arg == "--version" ? Options::Command::Version : Options::Command::Help;
            return only;
        }
        if (is("--lib")) {
            options.library = valueOf("--lib");
        } else if (is("--port")) {
            // The port returned is not stored, unlike in parseLineCommand, and the option may be
            // given several times for different ports.
            choosePort(valueOf("--port"), false);
        } else if (arg == "--screens") {
            options.screens = true;
        } else if (arg == "-e") {
            if (commandGiven)
                throw UsageError{"-e cannot come with a command"};
            if (i + 1 >= argc)
                throw UsageError{"-e needs a line"};
            options.command = Options::Command::Lines;
            // The next word is taken whatever it looks like, so a program line may begin with a
            // dash.
            options.lines.push_back(argv[++i]);
        } else if (arg == "run") {
            command(Options::Command::Run, arg);
            if (i + 1 >= argc)
                throw UsageError{"run needs a script"};
            // A dash is stored like any other name; readSource gives it its meaning of standard
            // input.
            options.script = argv[++i];
            // Everything after the script is the script's, options too.
            options.scriptArguments.assign(argv + i + 1, argv + argc);
            break;
        } else if (arg == "help") {
            command(Options::Command::Reference, arg);
            // The topic is optional and any next word is taken as it. The loop then goes on, so a
            // further word is parsed as an option or command.
            if (i + 1 < argc)
                options.topic = argv[++i];
        } else if (arg == "demo") {
            command(Options::Command::Demo, arg);
        } else if (arg == "send" || arg == "receive" || arg == "term") {
            command(arg == "send"      ? Options::Command::Send
                    : arg == "receive" ? Options::Command::Receive
                                       : Options::Command::Term,
                    arg);
            // The command's word must be just before the index passed, since parseLineCommand
            // names it in its errors. It reads to the end of the line, so this loop stops.
            parseLineCommand(options, argc, argv, i + 1);
            break;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            // A dash alone passes this test and is reported below as an unknown command, as an
            // empty word is.
            throw UsageError{"unknown option '" + arg + "'"};
        } else {
            throw UsageError{"unknown command '" + arg + "' (commands: run, send, receive, term, demo, help; or -e LINE)"};
        }
    }
    // When the line names no command and has no -e, the command is still the one Options starts
    // with.
    return options;
}

} // namespace pelion::cli
