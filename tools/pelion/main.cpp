// pelion: loads the library, runs the function calls given on the command
// line in order, and unloads it.
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "call_line.h"
#include "pelion/hostkit/host.h"

namespace {

constexpr int kExitHostError = 1; // the library or a call failed
constexpr int kExitUsage = 2;     // the command line is wrong

const char kUsage[] =
    "usage: pelion [--lib PATH] [--port COMn=SPEC]... -e CALL [-e CALL]...\n"
    "\n"
    "Loads the library, runs each CALL in order, and unloads it.\n"
    "\n"
    "  -e CALL           NAME(arg, ...) calls a library function;\n"
    "                    ? NAME(arg, ...) also prints its result; ? name prints a variable.\n"
    "                    Arguments: integers, 'text' or \"text\", .T., .F., and @name,\n"
    "                    a variable passed by reference.\n"
    "  --lib PATH        the library to load (default: $PELION_LIBRARY, else\n"
    "                    ../lib/libpelion.so beside this program)\n"
    "  --port COMn=SPEC  the line behind COMn, as PELION_COMn names it: a device\n"
    "                    path, pty:LINK, tcp:HOST:PORT, rfc2217:HOST:PORT,\n"
    "                    cable:NAME, modem:NUMBER or loop\n"
    "  --version         print the version\n"
    "  --help            print this help\n"
    "\n"
    "Example: pelion --port COM1=loop -e '? PLOPENCOM(0, 1024, 1024, 0)' -e 'PLCLOSECOM(0, 0)'\n";

struct Options {
    std::string library;
    std::vector<pelion::cli::CallLine> calls;
    std::vector<std::string> texts; // the calls as written, for messages
};

struct UsageError {
    std::string message;
};

// "COM1=loop" -> PELION_COM1=loop in the environment.
void setPort(const std::string &spec)
{
    const std::size_t eq = spec.find('=');
    std::string port = spec.substr(0, eq);
    for (char &c : port)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string digits = port.size() > 3 ? port.substr(3) : "";
    const bool numbered = !digits.empty() && digits.size() <= 3 &&
                          digits.find_first_not_of("0123456789") == std::string::npos &&
                          digits[0] != '0' && std::stoi(digits) <= 256;
    if (eq == std::string::npos || port.compare(0, 3, "COM") != 0 || !numbered ||
        eq + 1 == spec.size())
        throw UsageError{"--port wants COMn=SPEC (n from 1 to 256), not '" + spec + "'"};
    setenv(("PELION_" + port).c_str(), spec.c_str() + eq + 1, 1);
}

// Returns false when the program has done its work (--help, --version).
bool parseOptions(int argc, char **argv, Options &options)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        auto valueOf = [&](const std::string &option) {
            if (arg.size() > option.size() && arg.compare(0, option.size() + 1, option + "=") == 0)
                return arg.substr(option.size() + 1);
            if (i + 1 >= argc)
                throw UsageError{option + " needs a value"};
            return std::string(argv[++i]);
        };
        auto is = [&](const std::string &option) {
            return arg == option || arg.compare(0, option.size() + 1, option + "=") == 0;
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return false;
        }
        if (arg == "--version") {
            std::cout << "pelion " PELION_VERSION "\n";
            return false;
        }
        if (is("--lib")) {
            options.library = valueOf("--lib");
        } else if (is("--port")) {
            setPort(valueOf("--port"));
        } else if (arg == "-e") {
            if (i + 1 >= argc)
                throw UsageError{"-e needs a call"};
            std::string text = argv[++i];
            try {
                options.calls.push_back(pelion::cli::parseCallLine(text));
            } catch (const pelion::cli::CallLineError &e) {
                throw UsageError{"-e '" + text + "': " + e.what()};
            }
            options.texts.push_back(text);
        } else {
            throw UsageError{"unknown option '" + arg + "'"};
        }
    }
    if (options.calls.empty())
        throw UsageError{"nothing to do: give at least one -e CALL"};
    return true;
}

void reportError(const pelion::hostkit::HostError &error)
{
    std::cerr << "pelion: " << error.message() << "\n";
}

// Runs the calls; false when one failed (the message is written).
bool runCalls(pelion::hostkit::Host &host, const Options &options)
{
    using pelion::cli::CallLine;
    for (std::size_t k = 0; k < options.calls.size(); ++k) {
        const CallLine &line = options.calls[k];
        try {
            if (line.kind == CallLine::Kind::PrintVariable) {
                const pelion::hostkit::Value &v = host.variable(line.name);
                if (v.isNone())
                    throw pelion::hostkit::HostKitError("variable " + line.name + " has no value");
                std::cout << v.toString() << "\n";
                continue;
            }
            pelion::hostkit::CallResult result = host.call(line.name, line.args);
            if (result.error) {
                reportError(*result.error);
                return false;
            }
            if (line.kind == CallLine::Kind::PrintCall)
                std::cout << result.toString() << "\n";
        } catch (const pelion::hostkit::HostKitError &e) {
            std::cerr << "pelion: -e '" << options.texts[k] << "': " << e.what() << "\n";
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    try {
        if (!parseOptions(argc, argv, options))
            return 0;
    } catch (const UsageError &e) {
        std::cerr << "pelion: " << e.message << "\n(pelion --help shows the usage)\n";
        return kExitUsage;
    }

    try {
        pelion::hostkit::HostOptions hostOptions;
        hostOptions.libraryPath = options.library;
        hostOptions.echoText = true;
        hostOptions.echoAlerts = true;
        hostOptions.keepServiceLog = false;
        pelion::hostkit::Host host(hostOptions);

        pelion::hostkit::CallResult loaded = host.load();
        if (loaded.error) {
            reportError(*loaded.error);
            return kExitHostError;
        }
        const bool ran = runCalls(host, options);
        pelion::hostkit::CallResult unloaded = host.unload();
        if (unloaded.error) {
            reportError(*unloaded.error);
            return kExitHostError;
        }
        std::cout.flush();
        return ran ? 0 : kExitHostError;
    } catch (const pelion::hostkit::HostKitError &e) {
        std::cerr << "pelion: " << e.what() << "\n";
        return kExitHostError;
    }
}
