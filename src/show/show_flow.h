// The whole show, start to end, on one machine: calibrate, the three advert screens with the
// song and its shading, the logo and star field until a key or Esc, the closing credits.
#pragma once

#include "platform/show_face.h"
#include "show/show_phase.h"

namespace osb {

// Runs the show and returns the program's exit code, 0, when the closing credits end, saying
// in `progress` which phase it is in as it goes. Propagates QuitRequested (the host ended the
// run) and IllegalFunctionCall.
int ShowFlow(ShowFace& machine, ShowProgress& progress);
// The same, for a caller that does not follow the phase.
int ShowFlow(ShowFace& machine);

}  // namespace osb
