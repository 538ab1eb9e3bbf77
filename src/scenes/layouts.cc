/*
 * One loop draws three constant tables of text: it places and prints each line in turn, and after
 * a marked line it tests the keyboard and gives up once a key is read. Blanks inside the text, not
 * the column alone, decide where the visible letters fall.
 */
#include "scenes/layouts.h"

#include <span>
#include <string_view>

#include "scenes/key_check.h"

namespace osb {

namespace {

struct LayoutLine {
  int row;
  int column;
  std::string_view text;
  bool key_check_after;
};

constexpr bool kCheck = true;

// ShadeSchedule redraws single characters of this table by screen cell, so text, blanks or columns
// changed here must be changed there too. Row 6 starts at column 20 with six blanks, which puts
// its "O" at column 26, the cell the schedule names.
constexpr LayoutLine kLayout1[] = {
    {5, 20, "               O.S.B.", false},
    {6, 20, "      Orbital Starforge Beacon", false},
    {7, 20, "            7o7.GeT.MoRE", false},
    {8, 20, "          VOXEL Distro BBS", false},
    {9, 20, "          zOT Member Board", false},
    {10, 20, "         TORUS Member Board", false},
    {11, 20, "          0-5 day ENFORCED", false},
    {12, 20, "       Newest PC-Board <15.2>", false},
    {13, 20, "       Blazing 28.8 / 1.2 GIG", false},
    {14, 20, "      SySoP: Nightglass [zOT]", false},
    {15, 20, "   Remote : KoRa (VOXEL + TORUS)", false},
    {16, 20, "        CoSySoP : Overtone", false},
    {17, 20, "      Access manager: Miriel", false},
};

constexpr LayoutLine kLayout2[] = {
    {5, 37, "   O.S.B.", false},
    {6, 30, "Orbital Starforge Beacon", false},
    {7, 30, "      7o7.GeT.MoRE", false},
    {8, 30, "   VOXEL Distro site", false},
    {9, 30, "    zOT Member BBS", false},
    {10, 30, "  0-5 day ENFORCED", kCheck},
    {11, 30, "PC-Board 15.2/50 Node", false},
    {12, 29, "Blazing 28.8 / 1.2 GIGz", false},
    {13, 29, "SySoP: Nightglass [zOT]", false},
    {14, 26, "Remote: KoRa (VOXEL + TORUS)", false},
    {15, 30, "  CoSySoP : Overtone", false},
    {16, 30, "Access manager: Miriel", kCheck},
};

constexpr LayoutLine kLayout3[] = {
    {5, 47, "   O.S.B.", kCheck},
    {6, 40, " Orbital Starforge Beacon", false},
    {7, 40, "       7o7.GeT.MoRE", kCheck},
    {8, 40, "    VOXEL Distro site", false},
    {9, 40, "     zOT Member BBS", false},
    {10, 40, "   TORUS Member BBS", false},
    {11, 40, "   0-5 day ENFORCED", kCheck},
    {12, 40, " PC-Board 15.2/50 Node", false},
    {13, 40, "Blazing 28.8 / 1.2 GIGz", kCheck},
    {14, 40, "SySoP: Nightglass [zOT]", kCheck},
    {15, 38, "Remote: KoRa (VOXEL + TORUS)", false},
    {16, 40, "  CoSySoP : Overtone", false},
    {17, 40, "Access manager: Miriel", kCheck},
};

// True as soon as a key check after a line reads a key; the rest is not drawn.
bool DrawLayout(ShowFace& machine, std::span<const LayoutLine> layout) {
  for (const LayoutLine& line : layout) {
    machine.SetCursor(line.row, line.column);
    machine.PrintLine(line.text);
    // The flag is tested first, so an unmarked line leaves the key buffer alone. A key read after
    // the last line also yields true, although the layout is then complete.
    if (line.key_check_after && KeyCheck(machine)) return true;
  }
  return false;
}

}  // namespace

// No line of layout 1 is marked, so the result is false every time and is dropped.
void DrawLayout1(ShowFace& machine) { DrawLayout(machine, kLayout1); }

bool DrawLayout2(ShowFace& machine) { return DrawLayout(machine, kLayout2); }

// True makes the show skip the stars and go on to the credits.
bool DrawLayout3(ShowFace& machine) { return DrawLayout(machine, kLayout3); }

}  // namespace osb
