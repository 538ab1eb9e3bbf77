// The advert's screens as ANSI display files, the form a bulletin board shows at logon and
// art archives keep: `osb-advert --ansi DIR` runs the show in emulated time and writes
//
//   1-advert-shaded.ans   the first layout, its letters shaded as the tune leaves them   EGA
//   2-advert-short.ans    the second, shorter layout                                      EGA
//   3-advert-logo.ans     the third layout with the logo panel beside it (no stars)       VGA
//   4-credits.ans         the final credit screen, in text mode                           VGA
//
// Each file is the screen's printed cells as CP437 bytes and ANSI.SYS escapes (a reset, a clear
// and the cursor home first, so `cat` draws it in place; SGR colours, 80 columns, CR LF between
// rows, trailing blanks left out, no line past the last one drawn),
// then an end-of-file byte (1Ah) and a SAUCE record:
//
//   offset  size  field      value
//     0       5   ID         "SAUCE"
//     5       2   version    "00"
//     7      35   title      what the screen shows, blank-padded
//    42      20   author     "Regent Of Glass", blank-padded
//    62      20   group      "GLINT", blank-padded
//    82       8   date       CCYYMMDD: SOURCE_DATE_EPOCH's day when set (a whole number of
//                            seconds up to the end of 9999, else refused), else today (UTC)
//    90       4   file size  the bytes before the end-of-file byte, little-endian
//    94       1   data type  1 (character)
//    95       1   file type  1 (ANSi)
//    96       2   TInfo1     columns: 80
//    98       2   TInfo2     rows: the screen's, 25 or 30
//   100       4   TInfo3, 4  0
//   104       1   comments   0
//   105       1   flags      bit 0 iCE colours: 0 (no background colour is used); bits 1-2
//                            letter spacing: 01 8-dot cells, 10 9-dot (text mode); bits 3-4
//                            aspect: 01 for the stretched 640x350 and 720x400 screens, 10 for
//                            the square pixels of 640x480
//   106      22   font       "IBM EGA" for the EGA screens, "IBM VGA" for the others, NUL-padded
//
// Colours are the glyphs' own (every screen draws on black) as SGR 30-37, whose hues are in
// ANSI's order (red before blue), not the PC's; bold for the bright ones; no blink.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "host/run/run_observer.h"
#include "platform/display.h"

namespace osb {

struct SauceRecord {
  std::string title;
  std::string author;
  std::string group;
  std::string date;  // CCYYMMDD
  uint32_t file_size = 0;
  uint16_t columns = 80;
  uint16_t rows = 25;
  uint8_t flags = 0;
  std::string font;
};

inline constexpr size_t kSauceBytes = 128;

// The 128 bytes of the record (without the end-of-file byte before it).
std::string EncodeSauce(const SauceRecord& sauce);

// The display's printed cells as CP437 and ANSI.SYS escapes (see above), without SAUCE.
std::string AnsiFromCells(const Display& display);

// The SAUCE record that goes with a display's screen and its ANSI bytes.
SauceRecord SauceFor(const Display& display, std::string_view title, size_t ansi_bytes,
                     std::string_view date);

struct AnsiScreensOptions {
  std::string dir;       // made when missing; none of the files may exist yet
  RunObserver observer;  // a test's look: messages to its `err`, the closing summary to `out`
  // Called with each file's name and the display at the moment its screen is taken.
  std::function<void(const std::string& name, const Display&)> on_screen;
};

// Writes the four files. Exit code: 0; 2 when DIR is no folder, a file exists already or
// SOURCE_DATE_EPOCH is bad (nothing written); 1 when DIR cannot be made or a file cannot be
// written (what was written is removed, and the folders this run made).
int RunAnsiScreens(const AnsiScreensOptions& options);

}  // namespace osb
