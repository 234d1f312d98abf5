// Fuzzes the terminal emulations with the text a host shows through
// PLSAYANSI, PLSAYVT100 or PLSAYVT52, as a host calls them: the parsers
// and the escape sequences they carry out on the port's terminal window.
//
// The parsers keep their state from one call to the next, so that a
// sequence split over two calls is completed by the second: the text is
// shown once in the pieces the input cuts it into, and once, by a fresh
// load of the library, whole; both must leave the same window.  A text
// must also cost host services in proportion to its length, whatever its
// sequences do (a cursor far outside the window included).
//
// Input: byte 0 picks the function, bytes 1 to 4 the window's bottom line,
// right column, top line and left column (within a 31 by 91 screen, top
// and left not past bottom and right); the rest is the text, whose zero
// bytes cut it into the pieces (a text cannot hold a zero byte).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/fuzz_input.h"
#include "support/library_session.h"
#include "support/require.h"

namespace {

using pelion::fuzz::FuzzInput;
using pelion::fuzz::LibrarySession;
using pelion::fuzz::Require;
using pelion::hostkit::Arg;

constexpr const char *kFunctions[] = {"PLSAYANSI", "PLSAYVT100", "PLSAYVT52"};
constexpr int kPort = 0;

// PLSETTERM options: the window's place in character cells.
constexpr int kWinBottom = 3;
constexpr int kWinRight = 4;
constexpr int kWinTop = 5;
constexpr int kWinLeft = 6;

// What showing a text may cost: the services of a call (opening the
// window included), and of each byte (a sequence that erases or scrolls
// every line of the largest window).
constexpr std::size_t kServicesPerCall = 64;
constexpr std::size_t kServicesPerByte = 128;

struct Place {
    int bottom, right, top, left;
};

// Everything a host shows of the terminal window.
struct Shown {
    std::vector<std::string> rows;
    std::vector<std::string> attributes;
    std::string title;
    int x = 0, y = 0;
    bool hasCaret = false;
    pelion::hostkit::CaretCell caret;

    bool operator==(const Shown &) const = default;
};

// Shows the pieces one call each on a freshly loaded library, and gives
// the terminal window as it is then.
Shown Show(const char *function, const Place &place, const std::vector<std::string> &pieces) {
    LibrarySession session;
    session.integer("PLSETTERM", {Arg::integer(kWinBottom), Arg::integer(place.bottom)});
    session.integer("PLSETTERM", {Arg::integer(kWinRight), Arg::integer(place.right)});
    session.integer("PLSETTERM", {Arg::integer(kWinTop), Arg::integer(place.top)});
    session.integer("PLSETTERM", {Arg::integer(kWinLeft), Arg::integer(place.left)});
    const std::size_t blocks = session.host().blocksInUse();
    std::size_t services = 0;
    session.host().setServiceHook([&services](pelion::hostkit::Host &, const pelion::hostkit::ServiceCall &,
                                              HostRequest &) {
        ++services;
        return pelion::hostkit::HookResult::Continue;
    });
    std::size_t bytes = 0;
    for (const std::string &piece : pieces) {
        Require(session.integer(function, {Arg::integer(kPort), Arg::text(piece)}) == 0, "a text is shown");
        bytes += piece.size();
    }
    session.host().setServiceHook({});
    Require(session.host().blocksInUse() == blocks, "showing a text frees the blocks it takes");
    Require(services <= kServicesPerCall * pieces.size() + kServicesPerByte * bytes,
            "a text costs host services in proportion to its length");

    auto open = session.host().windows().stacking();
    Require(open.size() == 1, "the terminal window is the one window open");
    const pelion::hostkit::HostWindow &window = *open.front();
    Shown shown;
    for (int row = 0; row < window.rows(); ++row) {
        shown.rows.push_back(window.row(row));
        shown.attributes.push_back(window.attributes(row));
    }
    shown.title = window.title;
    shown.x = window.positionX();
    shown.y = window.positionY();
    if (auto caret = window.caret()) {
        shown.hasCaret = true;
        shown.caret = *caret;
    }
    return shown;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzInput input(data, size);
    const char *function = kFunctions[input.byte() % std::size(kFunctions)];
    Place place{};
    place.bottom = input.byte() % 31;
    place.right = input.byte() % 91;
    place.top = input.byte() % (place.bottom + 1);
    place.left = input.byte() % (place.right + 1);

    std::vector<std::string> pieces(1);
    std::string whole;
    for (std::uint8_t byte : input.rest()) {
        if (byte == 0) {
            pieces.emplace_back();
            continue;
        }
        pieces.back() += static_cast<char>(byte);
        whole += static_cast<char>(byte);
    }
    Require(Show(function, place, pieces) == Show(function, place, {whole}),
            "a text shows the same in pieces as whole");
    return 0;
}
