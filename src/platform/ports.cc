/*
 * A data write reaches the listeners in subscription order, paired with the last register number
 * latched.
 */
#include "platform/ports.h"

namespace osb {

void Ports::Write(int port, uint8_t value, int64_t now_us) {
  if (port == kOplAddressPort) {
    selected_ = value;
  } else if (port == kOplDataPort) {
    const OplRegisterWrite w{now_us, selected_, value};
    for (const auto& listener : listeners_) listener(w);
  }
}

}  // namespace osb
