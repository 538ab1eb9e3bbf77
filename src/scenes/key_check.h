// The show's one keyboard test: take at most one key out of the buffer.
#pragma once

#include "platform/show_face.h"

namespace osb {

// True when a key was read; the key is consumed, whatever it was.
bool KeyCheck(ShowFace& machine);

}  // namespace osb
