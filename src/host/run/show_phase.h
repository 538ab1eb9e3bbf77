// The show's phase, as hosts follow it: the show says which phase it is in and which keys take
// it out of each (show/show_phase.h); a host hands a ShowProgress to the run and reads it, and
// never works the phase out for itself.
#pragma once

#include "show/show_phase.h"
