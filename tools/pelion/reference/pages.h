// The reference as people read it: the help of `pelion help` and of the
// command window's HELP, wrapped to a width, and the page in docs/.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelion::reference {

// Every chapter with its functions and what each does in a line, then
// the other topics.
std::string helpIndex(int width);
// The help of a function, a result code or key by name, or of the topics
// "codes" and "keys"; nothing for a name that is none of these.
std::optional<std::string> helpTopic(std::string_view name, int width);
// The names help knows that begin with prefix (any case), in order.
std::vector<std::string> namesStartingWith(std::string_view prefix);

// docs/reference.md.
std::string markdownPage();

} // namespace pelion::reference
