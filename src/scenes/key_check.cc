/*
 * ReadKey gives an empty string when nothing is pending, so non-empty means a key was taken.
 */
#include "scenes/key_check.h"

namespace osb {

bool KeyCheck(ShowFace& machine) { return !machine.ReadKey().empty(); }

}  // namespace osb
