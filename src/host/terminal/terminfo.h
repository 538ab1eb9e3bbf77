// What the terminal's terminfo entry says of it, read through ncurses' terminfo library.
#pragma once

#include <optional>

namespace osb {

// The colours terminfo gives the terminal type `term` (0 when its entry has none, as a VT100's);
// nullopt when `term` is null or empty or terminfo has no entry for it.
std::optional<int> TerminfoColours(const char* term);

}  // namespace osb
