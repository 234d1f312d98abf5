/*
 * Draws a screen image by sending only what differs from the last one. frame() compares cells with
 * last_, writes the changed ones, places the cursor and keeps the image for the next call. This
 * holds only while nothing else writes to the screen; after that, invalidate() must force a full
 * redraw.
 */
#include "renderer.h"

#include "text/cp437.h"

namespace pelion::console {

namespace {

// PC colour numbers (blue is 1, red 4) as ANSI colour numbers (red is 1, blue 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string moveTo(int row, int column)
{
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

} // namespace

std::string styleSequence(const Style &style)
{
    if (style.plain)
        return "\x1b[0m";
    const int foreground = style.attribute & 0x0F;
    const int background = (style.attribute >> 4) & 0x0F;
    // Bit 3 picks the bright form and the low three bits the colour: attribute 0x1F gives 97 on
    // 44, bright white on blue.
    const int fg = (foreground & 8 ? 90 : 30) + kAnsiColour[foreground & 7];
    const int bg = (background & 8 ? 100 : 40) + kAnsiColour[background & 7];
    return "\x1b[0;" + std::to_string(fg) + ";" + std::to_string(bg) + "m";
}

std::string Renderer::frame(const ScreenImage &image)
{
    std::string out;
    const bool full = !last_ || last_->rows() != image.rows() || last_->columns() != image.columns();
    if (full)
        out += "\x1b[0m\x1b[2J";
    std::optional<Style> style;
    int atRow = -1;
    int atColumn = -1;
    for (int r = 0; r < image.rows(); ++r) {
        for (int c = 0; c < image.columns(); ++c) {
            const ScreenCell &cell = image.at(r, c);
            if (!full && last_->at(r, c) == cell)
                continue;
            // Writing a cell moves the terminal's cursor on by one, so a move is sent only where a
            // run of changed cells breaks.
            if (r != atRow || c != atColumn)
                out += moveTo(r, c);
            if (style != cell.style) {
                out += styleSequence(cell.style);
                style = cell.style;
            }
            text::appendUtf8(out, text::cp437Glyph(cell.character));
            atRow = r;
            atColumn = c + 1;
        }
    }
    if (style && !style->plain)
        out += "\x1b[0m";
    const Cursor &cursor = image.cursor;
    const bool showCursor = cursor.visible && cursor.row >= 0 && cursor.row < image.rows() &&
                            cursor.column >= 0 && cursor.column < image.columns();
    const bool wasShown = !full && last_->cursor.visible;
    if (showCursor) {
        // Drawing cells has moved the terminal's cursor, so it is put back even when its own
        // position is unchanged.
        if (!out.empty() || full || last_->cursor != cursor)
            out += moveTo(cursor.row, cursor.column);
        if (!wasShown)
            out += "\x1b[?25h";
    } else if (full || wasShown) {
        out += "\x1b[?25l";
    }
    last_ = image;
    // Keeps what was really shown: a cursor outside the image counts as hidden in the next frame.
    last_->cursor.visible = showCursor;
    return out;
}

} // namespace pelion::console
