// What a running script reaches outside itself: the output of "?" and
// "??", its width, and the keyboard.
#pragma once

#include <string_view>

namespace pelion::script {

class Environment {
public:
    virtual ~Environment() = default;
    // The output of a "?" statement (newLine: it begins a line of its own)
    // or a "??" statement (it goes on the current line).
    virtual void print(std::string_view text, bool newLine) = 0;
    // The next key's code in the host's key codes, 0 when none came: with
    // wait < 0 at once, with wait 0 once a key comes, else within wait
    // seconds.
    virtual int readKey(double wait) = 0;
    // How wide text such as HELP's is laid out.
    virtual int width() { return 79; }
};

} // namespace pelion::script
