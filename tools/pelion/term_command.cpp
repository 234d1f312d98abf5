#include "term_command.h"

#include <fstream>
#include <sstream>

#include "console/key_answers.h"
#include "console/terminal.h"
#include "line_use.h"
#include "reference/result_codes.h"
#include "session.h"
#include "term_keys.h"

namespace pelion::cli {

namespace {

using hostkit::Arg;

// The start of a ZMODEM sender: its ZRQINIT header, "**", ZDLE, "B00".
const std::string kZmodemStart = "**\x18"
                                 "B00";
// The most PLRXBUFFER takes at once.
constexpr int kTakeAtMost = 2048;
// How long the session waits for a key when nothing arrived.
constexpr std::chrono::milliseconds kIdleWait{10};
// PLSETTERM's options: the window's place, the VT100 cursor-key mode, the title.
constexpr int kTermBottom = 3, kTermRight = 4, kTermTop = 5, kTermLeft = 6;
constexpr int kTermAppCursorKeys = 9, kTermTitle = 20;
constexpr int kTransferHoldOption = 10;

class TermSession {
public:
    TermSession(Session &session, const Options &options)
        : session_(session), options_(options), emulation_(emulationNamed(options.emulation))
    {
        if (!options.log.empty()) {
            log_.open(options.log, std::ios::binary | std::ios::app);
            if (!log_)
                throw UsageError{"cannot write the log " + options.log};
        }
    }

    int run()
    {
        place();
        show("");
        for (;;) {
            const bool took = takeArrived();
            const std::optional<console::Key> key =
                session_.console().takeKey(took ? std::chrono::milliseconds(0) : kIdleWait);
            if (!key)
                continue;
            if (key->name == console::KeyName::Character && key->byte == console::kLeaveSessionByte) {
                if (!prompt())
                    return 0;
                continue;
            }
            send(*key);
        }
    }

private:
    std::int32_t integer(const std::string &function, const std::vector<Arg> &args)
    {
        const hostkit::CallResult r = session_.call(function, args);
        return !r.failed() && r.isInteger() ? r.asInteger() : -1;
    }

    Arg port() const { return Arg::integer(options_.port); }

    // The window fills the screen but its last row, the prompt's, its
    // border inside the screen.
    void place()
    {
        const console::terminal::Size size = console::terminal::size();
        const std::vector<std::pair<int, int>> settings = {
            {kTermTop, 0}, {kTermLeft, 0}, {kTermBottom, size.rows - 4}, {kTermRight, size.columns - 3}};
        for (const auto &[option, value] : settings)
            session_.call("PLSETTERM", {Arg::integer(option), Arg::integer(value)});
        const std::string title = "COM" + std::to_string(options_.port + 1) + " " + options_.emulation +
                                  " (Ctrl-] for the prompt)";
        session_.call("PLSETTERM", {Arg::integer(kTermTitle), Arg::text(title)});
        session_.call("PLSETTRANS", {Arg::integer(kTransferHoldOption), Arg::integer(0)});
    }

    // Text shown in the window as the emulated terminal shows what arrives
    // (the display functions end a text at a zero byte: those are left out).
    void show(std::string text)
    {
        std::erase(text, '\0');
        const char *function = emulation_ == Emulation::Vt100  ? "PLSAYVT100"
                               : emulation_ == Emulation::Vt52 ? "PLSAYVT52"
                                                               : "PLSAYANSI";
        session_.call(function, {port(), Arg::text(text)});
    }

    // Takes what arrived; returns whether anything did.
    bool takeArrived()
    {
        bool any = false;
        for (;;) {
            const std::int32_t how = integer("PLRXBUFFER", {port(), Arg::ref("received"), Arg::integer(kTakeAtMost),
                                                            Arg::integer(-1), Arg::ref("count")});
            const hostkit::Value &count = session_.host().variable("count");
            const int n = count.isInteger() ? count.asInteger() : 0;
            if (n <= 0)
                return any;
            any = true;
            std::string bytes = session_.host().variable("received").asText().substr(0, static_cast<std::size_t>(n));
            if (log_) {
                log_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                log_.flush();
            }
            arrived(held_ + bytes);
            // Taken all that had arrived: the rest comes with the next look.
            if (how == reference::findResultCode("PLCQUEUEWENTEMPTY")->value)
                return any;
        }
    }

    // Shows what arrived up to a sender's start, and answers the sender.
    // The end of the text that may be the beginning of a start is held
    // back for the next bytes.
    void arrived(const std::string &text)
    {
        held_.clear();
        const std::size_t start = text.find(kZmodemStart);
        if (start != std::string::npos) {
            show(text.substr(0, start));
            // The rest is the sender's header, which the receive's first
            // answer takes the place of.
            receive();
            return;
        }
        std::size_t keep = std::min(text.size(), kZmodemStart.size() - 1);
        while (keep > 0 && text.compare(text.size() - keep, keep, kZmodemStart, 0, keep) != 0)
            --keep;
        held_ = text.substr(text.size() - keep);
        show(text.substr(0, text.size() - keep));
    }

    void receive()
    {
        const std::int32_t result = integer("PLRZMODEM", {port()});
        say("ZMODEM receive", result);
    }

    void say(const std::string &what, std::int32_t result)
    {
        std::string line = "\r\n[" + what + ": ";
        if (const reference::ResultCodeInfo *info = reference::findResultCode(result))
            line += std::string(info->name) + ", " + std::string(info->meaning);
        else
            line += "result " + std::to_string(result);
        show(line + "]\r\n");
    }

    void send(const console::Key &key)
    {
        const bool application = emulation_ == Emulation::Vt100 &&
                                 integer("PLSETTERM", {Arg::integer(kTermAppCursorKeys)}) > 0;
        const std::string bytes = keyBytes(key, emulation_, application);
        if (bytes.size() == 1)
            session_.call("PLTXCHAR", {port(), Arg::integer(static_cast<std::uint8_t>(bytes[0]))});
        else if (!bytes.empty())
            session_.call("PLTXSTRING", {port(), Arg::text(bytes)});
    }

    // The prompt; false when it ends the session.
    bool prompt()
    {
        // Ctrl-C at the prompt ends the program, as outside any session.
        console::terminal::passInterruptKey(false);
        const std::optional<std::string> line =
            session_.console().readPrompt("q ends the session, s FILE... sends, Esc returns: ");
        console::terminal::passInterruptKey(true);
        if (!line)
            return true;
        std::istringstream words(*line);
        std::string command;
        words >> command;
        if (command == "q")
            return false;
        if (command == "s") {
            for (std::string file; words >> file;)
                say("ZMODEM send " + file, integer("PLTZMODEM", {port(), Arg::text(file)}));
            return true;
        }
        if (!command.empty())
            show("\r\n[the prompt takes q, s FILE... or Esc, not " + command + "]\r\n");
        return true;
    }

    Session &session_;
    const Options &options_;
    Emulation emulation_;
    std::ofstream log_;
    std::string held_; // the end of what arrived, which may begin a sender's start
};

} // namespace

int runTerm(const Options &options)
{
    namespace terminal = console::terminal;
    if (!terminal::inputIsTerminal() || !terminal::outputCanDraw())
        throw UsageError{"term needs a terminal"};
    console::ConsoleOptions console;
    console.live = true;
    console.keyboard = true;
    Session session(options, console);
    if (!session.loaded())
        return session.end(kExitFailed);
    if (!openLine(session, options))
        return session.end(kExitFailed);
    TermSession term(session, options);
    terminal::passInterruptKey(true);
    const int status = term.run();
    terminal::passInterruptKey(false);
    closeLine(session, options);
    return session.end(status);
}

} // namespace pelion::cli
