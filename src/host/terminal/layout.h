// Where the show's screen goes in the terminal. The layout alone holds the terminal's size,
// taken from whichever of its sources knows it, and the rule that cuts the screen to it.
//
// The size's sources, by name (a stronger one is not replaced by a weaker):
//   Window  the far end's own report (a caller's telnet NAWS): the strongest
//   Given   --size, or a door's assumed 80x25: the terminal's own answers no longer count
//   Asked   the terminal device's answer: at the start, and again at a resize or a continue
//   the screen's own, while no source knows (plain pipes): followed as the show's modes change
//
// The cuts:
//   kToDrawnRows  the VGA screens' 30 rows cut to the 25 the show draws on, in a terminal of
//                 fewer rows, and any screen to 24 rows in a terminal of 24: the show draws
//                 nothing below row 22, so 80x24, most terminals' own size, shows it all
//   kToSize       a screen larger than the terminal cut to its top left (a caller's line)
//
// What is left after the cut is centred. When it is still larger than the terminal, the
// screen cannot be shown at this size: Place says so (naming the least size that would do),
// the output asks for a larger one, and the session holds the show until it has one.
#pragma once

#include <cstdint>
#include <optional>

#include "host/terminal/tty.h"

namespace osb {

// The rows of the VGA screens the show draws on: the rest of their 30 stay blank.
inline constexpr int kDrawnRows = 25;
// The least terminal that shows every screen of the show, cut to its rows.
inline constexpr TerminalSize kLeastSize{24, 80};

// Where a screen of cells lands in the terminal.
struct Placement {
  TerminalSize terminal;  // the terminal's size
  int rows = 0;           // the part of the screen shown, its top-left rows x columns; when it
  int columns = 0;        // does not fit, the least size that would show it
  int top = 0;            // 1-based: where that part's top-left cell lands; 0 when it does not fit
  int left = 0;
  bool given = false;  // the size was given (--size), so no resize changes it

  bool fits() const { return top > 0; }
  friend bool operator==(const Placement&, const Placement&) = default;
};

class TerminalLayout {
 public:
  enum class Cut : uint8_t { kToDrawnRows, kToSize };

  explicit TerminalLayout(Cut cut = Cut::kToDrawnRows) : cut_(cut) {}

  // Each source's report; true when the terminal must be drawn afresh. An asked size always
  // is (the terminal may have lost its contents on the way); a window only when it differs.
  void Given(TerminalSize size);
  bool Asked(std::optional<TerminalSize> size);
  bool Window(TerminalSize size);

  // The size known now, if any source knows it.
  std::optional<TerminalSize> size() const { return size_; }

  // Where a screen of `rows` x `columns` cells goes at the size known now.
  Placement Place(int rows, int columns) const;
  // Every screen of the show fits at the size known now (a line that crops always does): the
  // show may run.
  bool ShowFits() const;

 private:
  enum class Source : uint8_t { kNone, kAsked, kGiven, kWindow };
  bool Take(Source source, TerminalSize size);

  Cut cut_;
  Source source_ = Source::kNone;
  std::optional<TerminalSize> size_;
};

}  // namespace osb
