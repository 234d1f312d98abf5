#include "options.h"

#include <cctype>
#include <cstdlib>

namespace pelion::cli {

const char kUsage[] =
    "usage: pelion [OPTION]... run SCRIPT [ARG]...  run a script (- reads it from standard\n"
    "                                         input); PARAMETERS reads the ARGs\n"
    "       pelion [OPTION]... -e LINE...     run lines given here, in order\n"
    "       pelion [OPTION]... demo           the demonstration: two hosts, modems, transfers\n"
    "       pelion [OPTION]...                the interactive command window (on a terminal)\n"
    "       pelion help [NAME]                the reference: every function, result code\n"
    "                                         and key code\n"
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
    "                    cable:NAME, modem:NUMBER or loop\n"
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

// "COM1=loop" -> PELION_COM1=loop in the environment.
void setPort(const std::string &spec)
{
    const std::size_t eq = spec.find('=');
    std::string port = spec.substr(0, eq);
    for (char &c : port)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string digits = port.size() > 3 ? port.substr(3) : "";
    const bool numbered = !digits.empty() && digits.size() <= 3 &&
                          digits.find_first_not_of("0123456789") == std::string::npos &&
                          digits[0] != '0' && std::stoi(digits) <= 256;
    if (eq == std::string::npos || port.compare(0, 3, "COM") != 0 || !numbered ||
        eq + 1 == spec.size())
        throw UsageError{"--port wants COMn=SPEC (n from 1 to 256), not '" + spec + "'"};
    setenv(("PELION_" + port).c_str(), spec.c_str() + eq + 1, 1);
}

} // namespace

Options parseOptions(int argc, char **argv)
{
    Options options;
    bool commandGiven = false;
    auto command = [&](Options::Command c, const std::string &word) {
        if (commandGiven || !options.lines.empty())
            throw UsageError{"'" + word + "' cannot come with another command or -e"};
        commandGiven = true;
        options.command = c;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto is = [&](const std::string &option) {
            return arg == option || arg.compare(0, option.size() + 1, option + "=") == 0;
        };
        auto valueOf = [&](const std::string &option) {
            if (arg.size() > option.size())
                return arg.substr(option.size() + 1);
            if (i + 1 >= argc)
                throw UsageError{option + " needs a value"};
            return std::string(argv[++i]);
        };
        if (arg == "--help" || arg == "-h" || arg == "--version") {
            Options only;
            only.command = arg == "--version" ? Options::Command::Version : Options::Command::Help;
            return only;
        }
        if (is("--lib")) {
            options.library = valueOf("--lib");
        } else if (is("--port")) {
            setPort(valueOf("--port"));
        } else if (arg == "--screens") {
            options.screens = true;
        } else if (arg == "-e") {
            if (commandGiven)
                throw UsageError{"-e cannot come with a command"};
            if (i + 1 >= argc)
                throw UsageError{"-e needs a line"};
            options.command = Options::Command::Lines;
            options.lines.push_back(argv[++i]);
        } else if (arg == "run") {
            command(Options::Command::Run, arg);
            if (i + 1 >= argc)
                throw UsageError{"run needs a script"};
            options.script = argv[++i];
            // Everything after the script is the script's, options too.
            options.scriptArguments.assign(argv + i + 1, argv + argc);
            break;
        } else if (arg == "help") {
            command(Options::Command::Reference, arg);
            if (i + 1 < argc)
                options.topic = argv[++i];
        } else if (arg == "demo") {
            command(Options::Command::Demo, arg);
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            throw UsageError{"unknown option '" + arg + "'"};
        } else {
            throw UsageError{"unknown command '" + arg + "' (commands: run, demo, help; or -e LINE)"};
        }
    }
    return options;
}

} // namespace pelion::cli
