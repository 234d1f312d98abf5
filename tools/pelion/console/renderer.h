// Turns screen images into the escape sequences that draw them, writing
// only the cells that changed since the last image.
#pragma once

#include <optional>
#include <string>

#include "console/screen.h"

namespace pelion::console {

// The SGR sequence of a style: a PC attribute's sixteen colours as the
// terminal's eight colours and their bright forms (a set high bit of the
// background is a bright background, not blinking).
std::string styleSequence(const Style &style);

class Renderer {
public:
    // What changes the terminal's screen from the last frame to this one;
    // the first frame (and the first after invalidate) draws every cell.
    std::string frame(const ScreenImage &image);
    void invalidate() { last_.reset(); }

private:
    std::optional<ScreenImage> last_;
};

} // namespace pelion::console
