// One OPL2 register write as the latch at ports 0x388/0x389 publishes it.
#pragma once

#include <cstdint>

namespace osb {

struct OplRegisterWrite {
  int64_t time_us = 0;  // emulated time of the data-port write
  uint8_t reg = 0;      // register selected through port 0x388
  uint8_t value = 0;    // byte written to port 0x389

  friend bool operator==(const OplRegisterWrite&, const OplRegisterWrite&) = default;
};

}  // namespace osb
