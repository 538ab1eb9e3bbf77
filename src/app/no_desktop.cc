// A build without SDL2 (OSB_DESKTOP=OFF) has no window: RunDesktop only says so.
#include <iostream>

#include "host/desktop/desktop.h"

namespace osb {

int RunDesktop(const DesktopOptions&) {
  std::cerr << "osb-advert: this build has no window (built without SDL2); use --render DIR\n";
  return 1;
}

}  // namespace osb
