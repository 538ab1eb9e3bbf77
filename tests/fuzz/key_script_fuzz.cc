// The key-script parser takes text from the command line: whatever it is given, it returns an
// answer without crashing, and what it accepts keeps its promises.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/capture/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  std::vector<osb::ScriptedKey> events;
  std::string error;
  if (!osb::ParseKeyScript(script, events, error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  // Never before power-on (or the star field), every press released, sorted by time: those
  // timed from power-on first, then those timed from the star field, each in time order.
  int held = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].at_us < 0) std::abort();
    if (i > 0) {
      const osb::ScriptedKey& before = events[i - 1];
      if (before.after_stars && !events[i].after_stars) std::abort();
      if (before.after_stars == events[i].after_stars && events[i].at_us < before.at_us) {
        std::abort();
      }
    }
    held += events[i].event.pressed ? 1 : -1;
  }
  if (held != 0) std::abort();
  return 0;
}
