#include "host/terminal/terminfo.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace osb {

std::optional<int> TerminfoColours(const char* term) {
  if (term == nullptr || *term == '\0') return std::nullopt;
  int error = 0;
  // The entry alone is wanted: no output, and the library says nothing (error is given).
  if (setupterm(term, STDOUT_FILENO, &error) != OK) return std::nullopt;
  // -1: no colours capability; -2: not a number. Either way, none.
  const int colours = tigetnum(const_cast<char*>("colors"));
  del_curterm(cur_term);
  return colours > 0 ? colours : 0;
}

}  // namespace osb
