// The terminal's key decoder reads bytes from strangers (a board's callers): whatever comes, it
// never crashes or reads past its input, holds no more than a sequence's worth of bytes, gives
// no more keys than bytes, and decodes the same whether the bytes come at once or one by one.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/terminal/key_decoder.h"

namespace {

bool Same(const osb::KeyEvent& a, const osb::KeyEvent& b) {
  return a.key == b.key && a.pressed == b.pressed && a.shift == b.shift && a.ctrl == b.ctrl &&
         a.alt == b.alt && a.typed == b.typed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool utf8 = (data[0] & 1) == 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  osb::KeyDecoder whole(utf8);
  std::vector<osb::KeyEvent> at_once;
  whole.Feed(bytes, at_once);
  whole.Flush(at_once);
  if (whole.holding()) std::abort();  // a flush takes everything held
  if (at_once.size() > bytes.size()) std::abort();

  osb::KeyDecoder single(utf8);
  std::vector<osb::KeyEvent> one_by_one;
  for (size_t i = 0; i < bytes.size(); ++i) single.Feed(bytes.substr(i, 1), one_by_one);
  single.Flush(one_by_one);
  if (one_by_one.size() != at_once.size()) std::abort();
  for (size_t i = 0; i < at_once.size(); ++i) {
    if (!Same(at_once[i], one_by_one[i])) std::abort();
  }
  return 0;
}
