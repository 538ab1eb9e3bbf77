// The I/O ports the show writes: the OPL2 (YM3812) latch of an AdLib-compatible card.
//
//   0x388  write  register select (index latch)
//   0x389  write  data for the selected register -> published as an OplRegisterWrite
//
// Writes to any other port go nowhere. Nothing is ever read back.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/opl_write.h"

namespace osb {

inline constexpr int kOplAddressPort = 0x388;
inline constexpr int kOplDataPort = 0x389;

class Ports {
 public:
  using OplListener = std::function<void(const OplRegisterWrite&)>;

  void Write(int port, uint8_t value, int64_t now_us);
  void Subscribe(OplListener listener) { listeners_.push_back(std::move(listener)); }

 private:
  uint8_t selected_ = 0;
  std::vector<OplListener> listeners_;
};

}  // namespace osb
