// The terminal device under the terminal host: raw mode and its size.
#pragma once

#include <termios.h>

#include <optional>

namespace osb {

// Raw mode while it lives: no echo, no line editing, no flow control, CR as typed; signals
// kept (Ctrl+C, Ctrl+Z, Ctrl+\ still act) and output processing as it was. Restore() puts the
// saved settings back at once, never waiting for output to drain (a dropped connection must
// not hang us); the destructor restores too.
class RawMode {
 public:
  // Takes the terminal on `fd`; false when it is not a terminal or refuses.
  bool Enter(int fd);
  void Restore();
  ~RawMode() { Restore(); }

 private:
  int fd_ = -1;
  bool active_ = false;
  termios saved_{};
};

// The largest terminal side, in cells, that a size may have.
inline constexpr int kLargestTerminalSide = 999;

struct TerminalSize {
  int rows = 0;
  int columns = 0;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// The terminal's size in cells; nothing when `fd` is not a terminal or does not know.
std::optional<TerminalSize> QuerySize(int fd);

}  // namespace osb
