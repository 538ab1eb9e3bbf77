/*
 * The same test for callers holding a Machine: a non-empty string counts as a key.
 */
#include "show/key_check.h"

namespace osb {

bool KeyCheck(Machine& machine) { return !machine.ReadKey().empty(); }

}  // namespace osb
