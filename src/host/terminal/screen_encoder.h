// Turns the emulated screen, as terminal cells (cell_look.h), into the bytes that show it on a
// terminal: only the cells that differ from what the terminal shows are written, each frame
// framed by the synchronized-update mode where the escapes allow it, so the terminal never
// shows a frame half drawn.
//
// The grid goes where the layout places it (layout.h). Where it does not fit, the terminal gets a
// request for a larger one, centred, in whole words over as many lines as it needs, until it is
// large enough.
//
// Charsets (host/run/charset.h):
//   kUtf8   the characters as Unicode in UTF-8, stars as braille
//   kCp437  CP437 bytes, stars as CP437's middle dot; always with ANSI.SYS's escapes
//   kAscii  ASCII look-alikes, stars as full stops
// Escapes:
//   kToday    alternate screen, hidden cursor, the kitty keyboard protocol's unambiguous keys,
//             synchronized update (DEC mode 2026); colours as chosen
//   kAnsiSys  ANSI.SYS's only (cursor position, erase, SGR 0, 1, 30-37, 40-47): the bright
//             colours as bold; for a caller's ANSI terminal, and a dumb one (TERM=dumb)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/run/charset.h"
#include "host/terminal/cell_look.h"
#include "host/terminal/layout.h"

namespace osb {

enum class Escapes : uint8_t { kToday, kAnsiSys };

enum class ColourDepth : uint8_t {
  kNone,       // no colour escapes at all (a terminal whose terminfo gives it none: a VT100)
  k8,          // the 8 ANSI colours, the bright ones as bold
  k16,         // the 16 standard ANSI colours (the bright ones as 90-97, or bold in CP437)
  k256,        // the nearest of the xterm 256-colour cube and grey ramp
  kTrueColour  // the palette exactly, as 24-bit colour
};

class ScreenEncoder {
 public:
  // CP437 always uses ANSI.SYS's escapes, and they at most 16 colours, whatever is asked.
  // Without `braille` (a terminal whose font lacks it, such as the Linux console) a star cell
  // is a middle dot, as in CP437.
  ScreenEncoder(Charset charset, ColourDepth colours, bool braille = true,
                Escapes escapes = Escapes::kToday);

  // The bytes that take the terminal over: alternate screen, hidden cursor and the kitty
  // keyboard protocol's unambiguous keys (today's escapes only), black background, cleared.
  std::string Enter() const;
  // The bytes that give it back as it was: keyboard protocol popped, colours reset, cursor
  // shown, main screen; with ANSI.SYS's escapes, colours reset and the screen cleared.
  std::string Leave() const;

  // The terminal's contents are unknown (after a resize or a stop): redraw all next time.
  void Invalidate() { valid_ = false; }

  // Appends the bytes that bring the terminal from what it shows to `grid`, placed `at` (its
  // rows and columns are the grid's); nothing when they are the same. A new placement redraws
  // all; one that does not fit asks for a larger terminal, naming --size when that gave it.
  void Frame(const CellGrid& grid, const Placement& at, std::string& out);

 private:
  void Redraw(const CellGrid& grid, std::string& out);
  void Request(std::string& out);
  void MoveTo(int row, int column, std::string& out);  // grid cell, 1-based
  void Put(const CellLook& look, std::string& out);
  void Glyph(const CellLook& look, std::string& out) const;
  void SetColour(int colour, std::string& out);
  std::string Background() const;

  Charset charset_;
  Escapes escapes_;
  ColourDepth colours_;
  bool braille_;
  Placement placed_;    // where shown_ is
  bool valid_ = false;  // shown_ is what the terminal shows
  CellGrid shown_;
  int colour_ = -1;     // the terminal's foreground, -1 when unknown
  int cursor_row_ = 0;  // where the terminal's cursor is, in grid cells; 0 when unknown
  int cursor_column_ = 0;
  bool requesting_ = false;  // the request for a larger terminal is on screen
};

}  // namespace osb
