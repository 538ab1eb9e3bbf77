// A test fixture: one loud note on channel 0 of the OPL2, as register writes.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/opl_write.h"

namespace osb {

// The instrument set up and keyed on at `on_us`, keyed off at `off_us`.
inline std::vector<OplRegisterWrite> LoudNote(int64_t on_us, int64_t off_us) {
  std::vector<OplRegisterWrite> w;
  const std::pair<uint8_t, uint8_t> instrument[] = {{0x20, 0x01}, {0x23, 0x01}, {0x40, 0x10},
                                                    {0x43, 0x00}, {0x60, 0xF4}, {0x63, 0xF4},
                                                    {0x80, 0x77}, {0x83, 0x77}, {0xC0, 0x01}};
  for (auto [reg, value] : instrument) w.push_back({on_us, reg, value});
  w.push_back({on_us, 0xA0, 0x98});
  w.push_back({on_us, 0xB0, 0x31});
  w.push_back({off_us, 0xB0, 0x11});
  return w;
}

}  // namespace osb
