// The whole show, start to end, on one machine: calibrate, the three advert screens with the
// song and its shading, the logo and star field until a key or Esc, the closing credits.
#pragma once

#include "platform/show_face.h"

namespace osb {

// The screen of scenes 3 and 4: layout 3, then the logo panel and the star field. The show is
// in it from the Esc trap's arming to the closing credits, and at no other time.
inline constexpr ScreenMode kLogoAndStarsMode = ScreenMode::kVga640x480x2;

// Runs the show and returns the program's exit code, 0, when the closing credits end.
// Propagates QuitRequested (the host ended the run) and IllegalFunctionCall.
int ShowFlow(ShowFace& machine);

}  // namespace osb
