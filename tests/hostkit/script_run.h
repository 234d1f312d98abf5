// Runs programs of the script language for tests, with the output and the
// keys of a test in place of a terminal's.
#pragma once

#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "console/output_area.h"
#include "script/evaluator.h"
#include "script/source.h"

namespace pelion::script::testing {

class ScriptRun : public Environment {
public:
    // library may be null: a program without library functions.
    explicit ScriptRun(LibraryCalls *library = nullptr) : interpreter_(*this, library) {}

    // Parses and runs lines as one program named "-e"; returns QUIT's
    // status.  Throws ScriptError.
    std::optional<int> run(const std::vector<std::string> &lines);
    // The output so far, as the program would print it (the open line ended).
    std::string output() const
    {
        console::LineDiscipline rest = lines_;
        return output_ + rest.end();
    }

    void pressKeys(std::initializer_list<int> codes) { keys_.insert(keys_.end(), codes); }
    // The waits INKEY asked for, in order.
    const std::vector<double> &waits() const { return waits_; }

    Interpreter &interpreter() { return interpreter_; }

    void print(std::string_view text, bool newLine) override { output_ += lines_.print(text, newLine); }
    int width() override { return width_; }
    void setWidth(int columns) { width_ = columns; }
    int readKey(double wait) override;

private:
    Interpreter interpreter_;
    console::LineDiscipline lines_;
    std::string output_;
    std::deque<int> keys_;
    std::vector<double> waits_;
    int width_ = 79;
};

// The error a program makes, or none when it runs.
std::optional<ScriptError> errorOf(const std::vector<std::string> &lines, LibraryCalls *library = nullptr);

} // namespace pelion::script::testing
