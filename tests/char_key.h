// Keys for tests that name a key by its set-1 scan code and the character it types.
#pragma once

#include <cstdint>

#include "platform/key_event.h"

namespace osb {

// `character` typed with the key of set-1 code `scan` (no prefix).
inline KeyEvent CharKey(uint8_t scan, uint8_t character) {
  return TypedKey(KeyWithScan(scan), character);
}

}  // namespace osb
