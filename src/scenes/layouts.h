// The three advertisement text layouts. Each line is placed with SetCursor and drawn with
// PrintLine in the colour in force, leading blanks included; the show sets mode and colour
// before a layout. Layouts 2 and 3 run a KeyCheck after some of their lines and stop at the
// first one that reads a key, yielding true; they yield false when drawn to the end.
#pragma once

#include "platform/show_face.h"

namespace osb {

// EGA 640x350 16-colour, colour 15. Thirteen lines at column 20, rows 5 to 17; no key checks,
// so a key typed meanwhile stays in the buffer.
void DrawLayout1(ShowFace& machine);

// EGA 640x350 16-colour, colour 15. Twelve lines, rows 5 to 16; checks after lines 6 and 12.
bool DrawLayout2(ShowFace& machine);

// VGA 640x480 2-colour, colour 1. Thirteen lines in columns 38 to 65, rows 5 to 17; checks
// after lines 1, 3, 7, 9, 10 and 13.
bool DrawLayout3(ShowFace& machine);

}  // namespace osb
