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
  // Sorted by time, never before power-on, and every press released.
  int held = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].at_us < 0) std::abort();
    if (i > 0 && events[i].at_us < events[i - 1].at_us) std::abort();
    held += events[i].event.pressed ? 1 : -1;
  }
  if (held != 0) std::abort();
  return 0;
}
