/*
 * Prints the reference's index or one topic, and for an unknown name suggests those that begin the
 * same way.
 */
#include "help.h"

#include <algorithm>
#include <iostream>

#include "console/terminal.h"
#include "reference/pages.h"
#include "session.h"

namespace pelion::cli {

int showHelp(const std::string &topic)
{
    namespace terminal = console::terminal;
    // One column less than the terminal has, kept between 40 and 100: 80 columns give 79, 200 give
    // 100. Output that cannot draw gets 79.
    const int width = terminal::outputCanDraw() ? std::clamp(terminal::size().columns - 1, 40, 100) : 79;
    if (topic.empty()) {
        std::cout << reference::helpIndex(width);
        return 0;
    }
    if (const std::optional<std::string> text = reference::helpTopic(topic, width)) {
        std::cout << *text;
        return 0;
    }
    std::cerr << "pelion: the reference has no function, result code or key called " << topic << "\n";
    const std::vector<std::string> near = reference::namesStartingWith(topic);
    if (!near.empty()) {
        std::cerr << "  names that begin so:";
        for (const std::string &name : near)
            std::cerr << " " << name;
        std::cerr << "\n";
    }
    std::cerr << "(pelion help lists them all)\n";
    return kExitUsage;
}

} // namespace pelion::cli
