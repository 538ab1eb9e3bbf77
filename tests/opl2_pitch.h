// The pitch an OPL2 channel sounds at, for tests that listen to the chip or check a song's
// tuning: F-number * chip sample rate / 2^(20 - block).
#pragma once

#include "platform/opl2_registers.h"

namespace osb {

constexpr double NoteHz(double fnumber, int block) {
  return fnumber * opl2::kChipSampleRateHz / static_cast<double>(1 << (20 - block));
}

}  // namespace osb
