// A script's text, positions in it, and the errors that name them.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelion::script {

// A place in a script: line and column from 1 (the column counts bytes).
struct Position {
    int line = 0;
    int column = 0;
    friend bool operator==(const Position &, const Position &) = default;
};

// A script as its lines, with the name that messages give it (a file's
// path, or "-e" for the lines of the command line).
struct Source {
    std::string name;
    std::vector<std::string> lines;

    // Splits text at line feeds; a carriage return before one is dropped.
    static Source fromText(std::string name, std::string_view text);
};

class ScriptError : public std::runtime_error {
public:
    enum class Kind {
        Syntax,     // the text is not a program
        Incomplete, // the text ends inside an IF or a DO WHILE
        Runtime,    // a statement cannot be carried out
        Host,       // the library raised a host error
    };
    ScriptError(Kind kind, Position position, const std::string &message)
        : std::runtime_error(message), kind_(kind), position_(position)
    {
    }
    Kind kind() const { return kind_; }
    Position position() const { return position_; }

private:
    Kind kind_;
    Position position_;
};

// "NAME:LINE:COLUMN: message", then the line and a caret under the column.
// The column shown counts characters, so that a line with UTF-8 text still
// has the caret in the right place.
std::string describe(const ScriptError &error, const Source &source);

} // namespace pelion::script
