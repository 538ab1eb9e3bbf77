// A drop file is the board's, but its user name and alias are the caller's own text: whatever
// it holds, parsing never fails but by saying so, and what a refusal or the call's log line
// shows of it holds no byte a terminal would act on.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/door/call_log.h"
#include "host/door/door32.h"

namespace {

bool Tame(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x20 || b >= 0x7F) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  osb::DropFile file;
  std::string error;
  if (osb::ParseDropFile(text, file, error)) {
    osb::Call call;
    call.node = file.node;
    call.user = file.real_name;
    call.alias = file.alias;
    const std::string line = osb::CallLine(call);
    // The fields after the names are never lost to a long one.
    if (!Tame(line) || line.find(" node=") == std::string::npos ||
        line.find(" alias=\"") == std::string::npos) {
      std::abort();
    }
  } else if (error.empty() || !Tame(error)) {
    std::abort();
  }
  return 0;
}
