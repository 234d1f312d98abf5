/*
 * Turns the two built-in reference texts into lists of entries, and looks up single entries in
 * them. A Reader joins the physical lines into logical ones, then takes each as a key and its
 * rest, filling the entry begun by the last function line. A fault throws instead of giving a
 * partial list. The lists are parsed on first use and kept, so pointers from the two public
 * lookups stay valid.
 */
#include "reference/functions.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "reference/names.h"

namespace pelion::reference {

extern const std::string_view kFunctionsText; // functions.txt, built in
extern const std::string_view kLanguageText;  // language.txt

namespace {

std::string_view trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// The first word of text, taken off it.
std::string_view takeWord(std::string_view &text)
{
    text = trim(text);
    // Without a further blank, find gives npos and min makes that the whole text, so the last word
    // needs no case of its own. Only a space ends a word, not a tab.
    const std::size_t end = std::min(text.find(' '), text.size());
    const std::string_view word = text.substr(0, end);
    text = trim(text.substr(end));
    return word;
}

// Serves for one call: entries() moves its result out. text_ is only a view, so the text must
// outlive the Reader.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::vector<FunctionEntry> entries()
    {
        std::vector<std::pair<int, std::string>> lines = logicalLines();
        std::string group;
        for (auto &[number, line] : lines) {
            // fail() reports this number, so a fault in a continued line is reported where its
            // logical line began.
            line_ = number;
            std::string_view rest = line;
            const std::string_view key = takeWord(rest);
            if (key == "function") {
                entries_.push_back({});
                entries_.back().name = std::string(takeWord(rest));
                if (entries_.back().name.empty() || !rest.empty())
                    fail("a function line names one function");
                // The chapter carries over: functions after a group line belong to it until
                // another group line comes.
                entries_.back().group = group;
                continue;
            }
            if (entries_.empty())
                fail("\"" + std::string(key) + "\" before the first function");
            FunctionEntry &entry = entries_.back();
            if (key == "group")
                entry.group = group = std::string(rest);
            else if (key == "does")
                entry.does = std::string(rest);
            else if (key == "returns")
                entry.returns = std::string(rest);
            else if (key == "note")
                entry.notes.emplace_back(rest);
            else if (key == "see")
                while (!rest.empty())
                    entry.see.emplace_back(takeWord(rest));
            else if (key == "arg")
                entry.arguments.push_back(argument(rest));
            else if (key == "option")
                entry.options.push_back(option(rest));
            else
                fail("\"" + std::string(key) + "\" is not a key of an entry");
            // argument() and option() take rest by reference and leave only the text after the
            // colon in it, so this test covers them too. see has used up its rest by now.
            if (rest.empty() && key != "see")
                fail("\"" + std::string(key) + "\" without its text");
        }
        // The keys of an entry may come in any order, so a missing one shows only after the last
        // line. A missing returns is let through.
        for (const FunctionEntry &entry : entries_)
            if (entry.does.empty() || entry.group.empty())
                throw std::runtime_error("the reference's entry " + entry.name +
                                         " lacks what it does or its group");
        return std::move(entries_);
    }

private:
    [[noreturn]] void fail(const std::string &message) const
    {
        throw std::runtime_error("the reference's line " + std::to_string(line_) + ": " + message);
    }

    // The lines without comments and blank lines, each joined with the
    // indented lines that go on with it.
    std::vector<std::pair<int, std::string>> logicalLines()
    {
        std::vector<std::pair<int, std::string>> lines;
        int number = 0;
        std::string_view rest = text_;
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find('\n'), rest.size());
            const std::string_view line = rest.substr(0, end);
            // The last line may lack its newline; end + 1 would then pass the end, which
            // remove_prefix must not do.
            rest.remove_prefix(std::min(end + 1, rest.size()));
            ++number;
            // The blank test comes first because front() needs a character. Only a # in the first
            // column starts a comment; an indented one is continued text.
            if (trim(line).empty() || line.front() == '#')
                continue;
            if (std::isspace(static_cast<unsigned char>(line.front()))) {
                if (lines.empty()) {
                    line_ = number;
                    fail("a continued line with nothing before it");
                }
                lines.back().second += " ";
                lines.back().second += trim(line);
            } else {
                lines.emplace_back(number, std::string(trim(line)));
            }
        }
        return lines;
    }

    // NAME KIND[, optional]: TEXT
    ArgumentInfo argument(std::string_view &rest)
    {
        // The first colon divides, so only the text may hold more of them. "port integer,
        // optional: The port" gives the name port and the kind "integer,", whose comma calls for
        // the word optional.
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos)
            fail("an argument needs \"NAME KIND: text\"");
        std::string_view head = rest.substr(0, colon);
        ArgumentInfo a;
        a.name = std::string(takeWord(head));
        std::string_view kind = takeWord(head);
        if (kind.ends_with(",")) {
            kind.remove_suffix(1);
            if (takeWord(head) != "optional")
                fail("an argument's kind is followed only by \", optional\"");
            a.optional = true;
        }
        static const std::string_view kinds[] = {"integer", "logical", "text", "variable",
                                                 "any",     "number",  "date"};
        if (std::find(std::begin(kinds), std::end(kinds), kind) == std::end(kinds))
            fail("\"" + std::string(kind) + "\" is not a kind of argument");
        if (!head.empty())
            fail("unexpected \"" + std::string(head) + "\" in an argument");
        a.kind = std::string(kind);
        rest = trim(rest.substr(colon + 1));
        a.text = std::string(rest);
        return a;
    }

    // N DEFAULT: TEXT (a text default is quoted and may hold blanks).
    OptionInfo option(std::string_view &rest)
    {
        OptionInfo o;
        const std::string_view number = takeWord(rest);
        try {
            std::size_t used = 0;
            o.number = std::stoi(std::string(number), &used);
            // stoi stops at the first character it cannot use, so 12x would pass as 12. Its own
            // exceptions are logic_errors too and end in the same message.
            if (used != number.size())
                throw std::invalid_argument("");
        } catch (const std::logic_error &) {
            fail("an option needs its number");
        }
        std::size_t end = 0;
        // A quoted default may hold a colon, so it ends at its closing quote: in "ATDT": text that
        // is at 5 and end is 6. Without a closing quote npos + 1 wraps to 0, which is rejected
        // below.
        if (!rest.empty() && rest.front() == '"')
            end = rest.find('"', 1) + 1;
        else
            end = rest.find(':');
        if (end == 0 || end == std::string_view::npos || end > rest.size())
            fail("an option needs \"N DEFAULT: text\"");
        o.defaultValue = std::string(trim(rest.substr(0, end)));
        rest = trim(rest.substr(end));
        if (rest.empty() || rest.front() != ':')
            fail("an option needs \"N DEFAULT: text\"");
        rest = trim(rest.substr(1));
        o.text = std::string(rest);
        return o;
    }

    std::string_view text_;
    int line_ = 0;
    std::vector<FunctionEntry> entries_;
};

} // namespace

std::vector<FunctionEntry> parseFunctions(std::string_view text) { return Reader(text).entries(); }

const std::vector<FunctionEntry> &functions()
{
    static const std::vector<FunctionEntry> all = parseFunctions(kFunctionsText);
    return all;
}

namespace {

// The pointer goes into entries and lasts no longer than that vector. Of two entries with the same
// name the first is found.
const FunctionEntry *findIn(const std::vector<FunctionEntry> &entries, std::string_view name)
{
    for (const FunctionEntry &entry : entries)
        if (sameName(entry.name, name))
            return &entry;
    return nullptr;
}

} // namespace

const FunctionEntry *findFunction(std::string_view name) { return findIn(functions(), name); }

const std::vector<FunctionEntry> &languageFunctions()
{
    static const std::vector<FunctionEntry> all = parseFunctions(kLanguageText);
    return all;
}

const FunctionEntry *findLanguageFunction(std::string_view name) { return findIn(languageFunctions(), name); }

std::string signature(const FunctionEntry &entry)
{
    std::string out = entry.name + "(";
    int brackets = 0;
    // The brackets opened by optional arguments close together at the end, so they nest: port with
    // optional a and b gives NAME(port[, a[, b]]). Required arguments therefore belong before the
    // optional ones.
    for (std::size_t k = 0; k < entry.arguments.size(); ++k) {
        const ArgumentInfo &a = entry.arguments[k];
        if (a.optional) {
            out += "[";
            ++brackets;
        }
        if (k > 0)
            out += ", ";
        out += (a.kind == "variable" ? "@" : "") + a.name;
    }
    out += std::string(brackets, ']') + ")";
    return out;
}

} // namespace pelion::reference
