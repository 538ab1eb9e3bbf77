/*
 * One table holds the panel's rows, indexed by screen row minus 3. DrawLogoPanel prints them with
 * key checks, while LogoPanelLine hands out the text alone, which lets the closing credits draw
 * the logo in other colours without reading keys.
 */
#include "scenes/logo_panel.h"

#include <iterator>

#include "scenes/key_check.h"

namespace osb {

namespace {

struct PanelLine {
  std::string_view text;
  bool key_check_after;
};

// Rows 3 to 12. 0xF8 is the degree sign of the "O" and "B", 0xEE the epsilons of the banner.
constexpr PanelLine kPanel[] = {
    {" ================================", true},
    {" ________   ________   _______", true},
    {"/  ____ \xF8\\ /  ______| |  ___  \xF8\\", false},
    {"| |    | | \\  \\______ |  |__>  /", true},
    {"| |    | |  \\_____  \\ |   ___  \\", false},
    {"| |____| |  _____>  | |  |___> |", true},
    {"\\________/.|________/.|_______/.", false},
    {"====ORBiTAL STARFORG\xEE B\xEE"
     "ACON====",
     false},
    {"          ", false},
    {"", false},
};

// Rows 3 to 12 need exactly ten entries; with fewer, the last rows would index past the table.
static_assert(std::size(kPanel) == kLogoPanelLastRow - kLogoPanelFirstRow + 1);

}  // namespace

std::string_view LogoPanelLine(int row) {
  // Row 13 would give index 10, one past the end.
  if (row < kLogoPanelFirstRow || row > kLogoPanelLastRow) return {};
  return kPanel[row - kLogoPanelFirstRow].text;
}

bool DrawLogoPanel(ShowFace& machine) {
  machine.PrintLine("");
  for (int row = kLogoPanelFirstRow; row <= kLogoPanelLastRow; ++row) {
    const PanelLine& line = kPanel[row - kLogoPanelFirstRow];
    machine.SetCursor(row, kLogoPanelColumn);
    machine.PrintLine(line.text);
    if (line.key_check_after && KeyCheck(machine)) return true;
  }
  return false;
}

}  // namespace osb
