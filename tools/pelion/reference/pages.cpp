/*
 * Renders the reference as wrapped plain text for a terminal and as one Markdown page. Both draw
 * on the same parsed entries and code tables, so a change in the reference's data shows in both.
 * The plain text goes through wrap(), whose callers pass the first line's beginning, padded into
 * columns, and the indent of the lines that follow. helpTopic() picks the page for a name, and
 * namesStartingWith() gathers the names that begin with a prefix.
 */
#include "reference/pages.h"

#include <cctype>

#include "reference/functions.h"
#include "reference/key_codes.h"
#include "reference/names.h"
#include "reference/result_codes.h"

namespace pelion::reference {
namespace {

// text wrapped at width, its first line after first (already written) and
// the others after indent.
std::string wrap(std::string_view text, std::size_t width, std::string_view first, std::size_t indent)
{
    // first counts towards the width, but no blank is put after it, so it must bring its own gap.
    // Empty text gives first alone and a newline.
    std::string out(first);
    std::size_t column = first.size();
    bool lineEmpty = true;
    while (!text.empty()) {
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        const std::size_t end = std::min(text.find(' '), text.size());
        const std::string_view word = text.substr(0, end);
        text.remove_prefix(end);
        if (word.empty())
            break;
        // With width 10, indent 2 and two blanks as first, "abcd efg hi" reaches column 6, then
        // exactly 10, which still fits; "hi" would need 13 and goes to the next line. A word too
        // long for any line is not split, as an empty line takes whatever comes.
        if (!lineEmpty && column + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineEmpty = false;
    }
    return out + "\n";
}

// The first sentence of text.
std::string_view firstSentence(std::string_view text)
{
    // The sentence ends at a period followed by a blank, so 1.5 does not end it, and a text of one
    // sentence comes back whole. Writing k + 1 on the left keeps an empty text from wrapping
    // size() - 1 round.
    for (std::size_t k = 0; k + 1 < text.size(); ++k)
        if (text[k] == '.' && text[k + 1] == ' ')
            return text.substr(0, k + 1);
    return text;
}

std::string padded(std::string_view text, std::size_t width)
{
    std::string out(text);
    // Longer text is not cut, so a column must be wider than its longest entry to keep a gap.
    if (out.size() < width)
        out.append(width - out.size(), ' ');
    return out;
}

std::string kindText(const ArgumentInfo &a)
{
    return a.kind + (a.optional ? ", optional" : "");
}

std::string functionHelp(const FunctionEntry &f, std::size_t width)
{
    std::string out = signature(f) + "\n";
    out += wrap(f.does, width, "  ", 2);
    if (!f.arguments.empty()) {
        out += "\nArguments:\n";
        // The columns 2 + 11 + 19 add up to the indent of 32, so wrapped lines stand under the
        // text; change them together. The longest kind, "variable, optional", has 18 characters
        // and just leaves its blank.
        for (const ArgumentInfo &a : f.arguments) {
            // In columns where there is room, else the name and kind on a
            // line of their own.
            if (width >= 60)
                out += wrap(a.text, width, "  " + padded(a.name, 11) + padded(kindText(a), 19), 32);
            else
                out += "  " + a.name + " (" + kindText(a) + ")\n" + wrap(a.text, width, "      ", 6);
        }
    }
    out += "\n" + wrap(f.returns, width, "Returns: ", 2);
    if (!f.options.empty()) {
        out += "\n" + wrap("Options (number, value when the library is loaded):", width, "", 0);
        // Here 2 + 4 + 9 make the indent of 15.
        for (const OptionInfo &o : f.options)
            out += wrap(o.text, width, "  " + padded(std::to_string(o.number), 4) + padded(o.defaultValue, 9), 15);
    }
    for (const std::string &note : f.notes)
        out += "\n" + wrap(note, width, "", 0);
    if (!f.see.empty()) {
        std::string see;
        for (const std::string &name : f.see)
            see += (see.empty() ? "" : " ") + name;
        out += "\n" + wrap(see, width, "See also: ", 2);
    }
    return out;
}

std::string codesHelp(std::size_t width)
{
    std::string out = wrap("Result codes: 0 is success, the named negative codes are failures; a "
                           "function that reports a count, a character or a setting gives it as 0 "
                           "or more.  Scripts know each code by its name.",
                           width, "", 0) +
                      "\n";
    // The columns 2 + 6 + 24 make the indent of 32.
    for (const ResultCodeInfo &c : resultCodes())
        out += wrap(c.meaning, width, "  " + padded(std::to_string(c.value), 6) + padded(c.name, 24), 32);
    return out;
}

std::string keysHelp(std::size_t width)
{
    std::string out = wrap("Key codes as INKEY() gives them and terminal loops and PLTERMEXIT take "
                           "them; scripts know each by its name.  Up, Down, Left, Right, Home, End, "
                           "PgUp, PgDn, Ins and Del share their codes with Ctrl keys.",
                           width, "", 0) +
                      "\n";
    for (const KeyCodeInfo &k : keyCodes())
        out += "  " + padded(k.name, 15) + padded(std::to_string(k.code), 6) + std::string(k.key) + "\n";
    return out;
}

} // namespace

namespace {

// The entries by chapter, each with what it does in a line.
std::string chapters(const std::vector<FunctionEntry> &entries, std::size_t width)
{
    std::string out;
    std::string group;
    for (const FunctionEntry &f : entries) {
        // A heading is written whenever the chapter differs from the entry before, so the entries
        // of a chapter must stand together or its heading appears again. The parser rejects an
        // empty group, so the first entry gets its heading too.
        if (f.group != group) {
            group = f.group;
            out += "\n" + group + "\n";
        }
        out += wrap(firstSentence(f.does), width, "  " + padded(f.name, 16), 18);
    }
    return out;
}

} // namespace

std::string helpIndex(int width)
{
    return "The library's functions, by chapter (help NAME tells more of each):\n" +
           chapters(functions(), static_cast<std::size_t>(width)) +
           "\nhelp codes lists the result codes, help keys the key codes, help language\n"
           "the functions of the script language.\n";
}

// The order settles which meaning wins: the three fixed topics hide functions of the same name,
// and the library's functions come before the language's, then result codes, then keys. A name
// found nowhere gives nullopt, which leaves the message to the caller.
std::optional<std::string> helpTopic(std::string_view name, int width)
{
    // width must not be negative: as a size_t it would become huge and nothing would wrap.
    const auto w = static_cast<std::size_t>(width);
    if (sameName(name, "codes"))
        return codesHelp(w);
    if (sameName(name, "keys"))
        return keysHelp(w);
    if (sameName(name, "language"))
        return "The functions of the script language, beside the library's:\n" +
               chapters(languageFunctions(), w);
    if (const FunctionEntry *f = findFunction(name))
        return functionHelp(*f, w);
    if (const FunctionEntry *f = findLanguageFunction(name))
        return functionHelp(*f, w);
    if (const ResultCodeInfo *c = findResultCode(name))
        return wrap(std::string(c->meaning) + ".", w, std::string(c->name) + " = " + std::to_string(c->value) + ": ", 2);
    if (const KeyCodeInfo *k = findKeyCode(name))
        return std::string(k->name) + " = " + std::to_string(k->code) + ": the " + std::string(k->key) +
               " key.\n";
    return std::nullopt;
}

// The names come in the order of the four sources, not sorted, and a name in two of them comes
// twice. An empty prefix matches every name; from the key table, key_f1 gives KEY_F1 and KEY_F10.
// The topics codes, keys and language are not among them.
std::vector<std::string> namesStartingWith(std::string_view prefix)
{
    std::vector<std::string> names;
    const auto matches = [&](std::string_view name) {
        return name.size() >= prefix.size() && sameName(name.substr(0, prefix.size()), prefix);
    };
    for (const FunctionEntry &f : functions())
        if (matches(f.name))
            names.push_back(f.name);
    for (const FunctionEntry &f : languageFunctions())
        if (matches(f.name))
            names.push_back(f.name);
    for (const ResultCodeInfo &c : resultCodes())
        if (matches(c.name))
            names.emplace_back(c.name);
    for (const KeyCodeInfo &k : keyCodes())
        if (matches(k.name))
            names.emplace_back(k.name);
    return names;
}

namespace {

// Links to an entry's heading by its name in lower case, the form in which common Markdown
// renderers make heading anchors. Nothing checks that the name has an entry.
std::string anchor(const std::string &name)
{
    std::string out = name;
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The entries under headings of the given level, their chapters one level up.
std::string markdownChapters(const std::vector<FunctionEntry> &entries, const std::string &chapter)
{
    std::string out;
    std::string group;
    for (const FunctionEntry &f : entries) {
        if (f.group != group) {
            group = f.group;
            out += "\n" + chapter + " " + group + "\n";
        }
        // An entry's heading is one level below its chapter's: with "##" the chapters get two
        // signs and the functions three.
        out += "\n" + chapter + "# " + f.name + "\n\n`" + signature(f) + "`\n\n" + f.does + "\n";
        if (!f.arguments.empty()) {
            out += "\n| argument | kind | meaning |\n|---|---|---|\n";
            // The texts go in as they are, so a | in one would split its cell.
            for (const ArgumentInfo &a : f.arguments)
                out += "| " + a.name + " | " + kindText(a) + " | " + a.text + " |\n";
        }
        out += "\nReturns: " + f.returns + "\n";
        if (!f.options.empty()) {
            out += "\n| option | when loaded | meaning |\n|---|---|---|\n";
            for (const OptionInfo &o : f.options)
                out += "| " + std::to_string(o.number) + " | `" + o.defaultValue + "` | " + o.text + " |\n";
        }
        for (const std::string &note : f.notes)
            out += "\n" + note + "\n";
        if (!f.see.empty()) {
            out += "\nSee also:";
            for (const std::string &name : f.see)
                out += " [" + name + "](#" + anchor(name) + ")";
            out += "\n";
        }
    }
    return out;
}

} // namespace

std::string markdownPage()
{
    std::string out =
        "# Reference of the library's functions\n\n"
        "Every function of the library, for the people who call them from scripts,\n"
        "and the functions of the script language.  The same text is shown by\n"
        "`pelion help NAME` and by `HELP NAME` in a script or the command window;\n"
        "this page is made from `tools/pelion/reference/functions.txt` and\n"
        "`language.txt` beside it.\n\n"
        "Ports are numbered from 0 (COM1).  Times are in seconds, or in ticks of\n"
        "55 ms where an argument says ticks (18 ticks are about a second).\n"
        "Arguments of the kind *variable* are passed by reference: `@name`.\n"
        "Result codes are listed at the end; scripts know them by name.\n";
    out += markdownChapters(functions(), "##");
    out += "\n## The script language's functions\n\nBuilt into the language, beside the library's functions.\n";
    // One level deeper than the library's chapters, because these stand under a heading of their
    // own.
    out += markdownChapters(languageFunctions(), "###");
    out += "\n## Result codes\n\n| code | name | meaning |\n|---|---|---|\n";
    for (const ResultCodeInfo &c : resultCodes())
        out += "| " + std::to_string(c.value) + " | " + std::string(c.name) + " | " + std::string(c.meaning) +
               " |\n";
    out += "\n## Key codes\n\nAs `INKEY()` gives them and terminal loops and `PLTERMEXIT` take them.\n"
           "Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins and Del share their codes\n"
           "with Ctrl keys.\n\n| name | code | key |\n|---|---|---|\n";
    for (const KeyCodeInfo &k : keyCodes())
        out += "| " + std::string(k.name) + " | " + std::to_string(k.code) + " | " + std::string(k.key) + " |\n";
    return out;
}

} // namespace pelion::reference
