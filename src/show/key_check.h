// The show's one keyboard test: take at most one key out of the buffer.
#pragma once

#include "platform/machine.h"

namespace osb {

// True when a key was read; the key is consumed, whatever it was.
bool KeyCheck(Machine& machine);

}  // namespace osb
