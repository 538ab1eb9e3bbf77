// What a terminal can draw besides characters, asked at the start: the kitty graphics
// protocol's query, the primary device attributes (whose 4 means sixel) and the size of a cell
// in pixels. All three go out at once; every terminal answers the device attributes, so their
// answer ends the wait, and a terminal that answers nothing is waited for only so long.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace osb {

class Connection;

enum class PixelProtocol : uint8_t { kKitty, kSixel };

// What --pixels asks for: the probe's answer, a protocol named, or character cells.
enum class PixelChoice : uint8_t { kAuto, kKitty, kSixel, kOff };

// A cell's size in the terminal's pixels.
struct CellPixels {
  int width = 0, height = 0;
  bool known() const { return width > 0 && height > 0; }
  friend bool operator==(const CellPixels&, const CellPixels&) = default;
};

struct PixelAnswers {
  bool kitty = false;     // the kitty query answered OK
  bool sixel = false;     // the device attributes list 4
  bool complete = false;  // the device attributes came: nothing more will
  CellPixels cell;        // CSI 6 ; height ; width t
  // The protocol to draw in: kitty, else sixel, where the cell's size is known.
  std::optional<PixelProtocol> Best() const;
};

// The bytes that ask.
std::string PixelQuery();
// What `replies` (the terminal's bytes since the query) answer so far.
PixelAnswers ReadPixelAnswers(std::string_view replies);

// The cell's size as the terminal device on `fd` reports it (TIOCGWINSZ's pixels), if it does.
CellPixels QueryCellPixels(int fd);

// Sends the query on `line` and reads the answers until the device attributes come or `wait`
// passes; what the line does to bytes (a caller's telnet layer) it does to these too. The cell's
// size a terminal device reports is preferred to the answer's. Keys typed meanwhile are lost.
PixelAnswers ProbePixels(Connection& line, std::chrono::milliseconds wait);

}  // namespace osb
