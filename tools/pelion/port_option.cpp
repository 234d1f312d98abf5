#include "port_option.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "options.h"
#include "pelion/platform/line_kinds.h"

namespace pelion::cli {

namespace {

constexpr int kHighestPort = 256;
// The driver's count of ports when PELION_PORTS says none.
constexpr int kDefaultPorts = 9;

std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A spec names a line the driver knows: one of its schemes, or a device
// by its path.  A bare word is neither (the driver would take it for a
// file here, which is never what was meant).
bool understood(const std::string &spec)
{
    const std::string scheme = lower(spec.substr(0, spec.find_first_of(":?")));
    for (const platform::LineKind &kind : platform::LineKinds())
        if (!kind.scheme.empty() && kind.scheme == scheme)
            return true;
    return spec.find('/') != std::string::npos;
}

// The port number of "COMn" (any case), or 0.
int comNumber(const std::string &name)
{
    const std::string digits = name.size() > 3 ? name.substr(3) : "";
    if (lower(name.substr(0, 3)) != "com" || digits.empty() || digits.size() > 3 || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const int n = std::stoi(digits);
    return n <= kHighestPort ? n : 0;
}

int portsNow()
{
    const char *text = std::getenv("PELION_PORTS");
    const int n = text ? std::atoi(text) : 0;
    return n >= 1 && n <= kHighestPort ? n : kDefaultPorts;
}

} // namespace

std::string lineKindsText()
{
    std::string text;
    for (const platform::LineKind &kind : platform::LineKinds()) {
        std::string form(kind.scheme.empty() ? "/dev/NAME" : kind.form);
        form.resize(std::max<std::size_t>(form.size() + 2, 24), ' ');
        text += "  " + form + std::string(kind.meaning) + "\n";
    }
    return text;
}

int choosePort(const std::string &value, bool bareMeansCom1)
{
    // NAME=SPEC names a port, unless the "=" is one of SPEC's own (in the
    // options of cable:NAME?OPTION=VALUE).
    const std::size_t eq = value.find('=');
    const bool named = eq != std::string::npos && value.find_first_of(":/?") > eq;
    const int n = named ? comNumber(value.substr(0, eq)) : bareMeansCom1 ? 1 : 0;
    const std::string spec = named ? value.substr(eq + 1) : value;
    if (n == 0 || spec.empty())
        throw UsageError{"--port wants COMn=SPEC (n from 1 to 256), not '" + value + "'"};
    if (!understood(spec))
        throw UsageError{"--port: '" + spec + "' is no line the driver knows; a line is one of:\n" +
                         lineKindsText()};
    setenv(("PELION_COM" + std::to_string(n)).c_str(), spec.c_str(), 1);
    if (n > portsNow())
        setenv("PELION_PORTS", std::to_string(n).c_str(), 1);
    return n - 1;
}

} // namespace pelion::cli
