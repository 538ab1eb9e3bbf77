// The telnet filter reads a stranger's bytes: whatever comes, split wherever the network splits
// it, the filter gives the same data, answers, terminal type and character set, never more data
// than it was given, and, when not asking for the character set, answers only with refusals,
// each option refused at most once; a terminal type is printable and at most kLongestName long.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "host/door/telnet.h"

namespace {

struct Run {
  std::string data, reply;
  int columns, rows;
  uint64_t reports;
  std::string type;
  osb::TelnetFilter::CharsetAnswer charset;
  bool operator==(const Run&) const = default;
};

// Feeds `in` in pieces of `piece` bytes (0: all at once).
Run Feed(std::string_view in, size_t piece, bool ask_charset) {
  osb::TelnetFilter filter(ask_charset);
  Run run;
  if (piece == 0) piece = in.size() + 1;
  for (size_t at = 0; at < in.size(); at += piece) {
    filter.Receive(in.substr(at, piece), run.data, run.reply);
  }
  run.columns = filter.columns();
  run.rows = filter.rows();
  run.reports = filter.window_reports();
  run.type = filter.terminal_type();
  run.charset = filter.charset_answer();
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  // The first byte picks how the rest is split, and whether the character set is asked for.
  const size_t piece = bytes[0] % 8;
  const bool ask_charset = (bytes[0] & 8) != 0;
  const std::string_view in(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  const Run whole = Feed(in, 0, ask_charset);
  if (!(Feed(in, piece, ask_charset) == whole)) std::abort();
  if (whole.type.size() > osb::TelnetFilter::kLongestName) std::abort();
  for (const char c : whole.type) {
    if (c < ' ' || c > '~') std::abort();
  }
  if (ask_charset) return 0;
  if (whole.data.size() > in.size()) std::abort();
  if (whole.columns < 0 || whole.columns > 0xFFFF || whole.rows < 0 || whole.rows > 0xFFFF)
    std::abort();
  if (whole.reply.size() % 3 != 0) std::abort();
  std::set<std::pair<uint8_t, uint8_t>> answered;
  for (size_t i = 0; i < whole.reply.size(); i += 3) {
    const auto iac = static_cast<uint8_t>(whole.reply[i]);
    const auto verb = static_cast<uint8_t>(whole.reply[i + 1]);
    const auto option = static_cast<uint8_t>(whole.reply[i + 2]);
    if (iac != osb::TelnetFilter::kIac) std::abort();
    if (verb != osb::TelnetFilter::kWont && verb != osb::TelnetFilter::kDont) std::abort();
    if (!answered.insert({verb, option}).second) std::abort();
  }
  return 0;
}
