// Code page 437, the character set of the host's texts, and Unicode, the
// character set of the terminal the program runs on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelion::text {

// The character a byte shows on the PC screen: the control bytes 1 to 31
// and 127 as their glyphs (smileys, arrows, the house), 0 as a space.
char32_t cp437Glyph(std::uint8_t byte);
// The byte of a character in code page 437 (printable characters 32 to 255
// only; the glyphs of the control bytes map to none).
std::optional<std::uint8_t> cp437Byte(char32_t character);

void appendUtf8(std::string &out, char32_t character);
// Decodes the UTF-8 sequence at text[at]; returns the character and moves
// at past it, or none (at unchanged) when the bytes there are not a
// complete, valid sequence.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t &at);

// Host text for a terminal: control bytes (line ends, tabs, bell) are kept
// as they are, every other byte becomes its character in UTF-8.
std::string cp437ToUtf8(std::string_view bytes);
// Every byte as the glyph it shows, as in a window's cells.
std::string glyphsToUtf8(std::string_view bytes);
// UTF-8 as host text: each character becomes its byte in code page 437, or
// '?' when the code page lacks it; bytes that are not UTF-8 are taken as
// code page 437 already.
std::string utf8ToCp437(std::string_view text);

} // namespace pelion::text
