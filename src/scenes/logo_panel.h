// The ASCII-art logo panel: the board's initials "O.S.B." in block letters, a rule of equals
// signs above and a banner with the board's name below, printed at column 2 of rows 3 to 12
// beside layout 3. It is drawn again on every pass of the logo-and-stars scene; each drawing
// repaints its cells whole, wiping what the star field left in them.
#pragma once

#include <string_view>

#include "platform/show_face.h"

namespace osb {

inline constexpr int kLogoPanelColumn = 2;
inline constexpr int kLogoPanelFirstRow = 3;
inline constexpr int kLogoPanelLastRow = 12;

// The CP437 text the panel prints on `row` (3 to 12: the rule, six art rows, the banner, ten
// blanks, and nothing), without trailing blanks; "" for any other row.
std::string_view LogoPanelLine(int row);

// An empty PrintLine wherever the cursor is, then rows 3 to 12 at column 2, with a KeyCheck
// after rows 3, 4, 6 and 8. Yields true at the first check that reads a key (the rest is not
// drawn), false after the whole panel; the cursor is then at column 1 of row 13. Expects
// VGA 640x480 2-colour with colour 1 in force.
bool DrawLogoPanel(ShowFace& machine);

}  // namespace osb
