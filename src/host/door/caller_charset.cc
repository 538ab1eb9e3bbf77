/*
 * Asks a caller's terminal which character set it shows and turns whatever comes back into one
 * choice. AskCallerCharset drives the exchange: it writes the probe, then passes each read through
 * the CallerLine, whose telnet filter keeps the option answers while ReportedColumn searches the
 * data left over. ChooseCallerCharset ranks the evidence once the waiting ends. The line's filter
 * is the shared state, so bytes must go through Received before they are searched and through
 * Sending before they are written.
 */
#include "host/door/caller_charset.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "host/run/nonblocking_output.h"

namespace osb {

namespace {

// At most this much of what the caller sends is read while the probe waits: answers are a few
// dozen bytes, and a flood waits in the kernel for the session's own pace.
constexpr size_t kMostRead = 4096;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Only `text` is folded, so `prefix` must be given in lower case: "XTERM-256color" matches
// "xterm".
bool StartsWith(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<int> ReportedColumn(std::string_view typed) {
  // A sequence that is no report is passed over: in ESC [ A ESC [ 1 ; 2 R the first try fails at
  // the A and the second yields 2.
  for (size_t at = typed.find("\x1b["); at != std::string_view::npos;
       at = typed.find("\x1b[", at + 1)) {
    size_t i = at + 2;
    const auto digits = [&](int& value) {
      const size_t first = i;
      value = 0;
      // Four digits at most keep the value within 9999; a fifth fails the separator check that
      // follows.
      while (i < typed.size() && typed[i] >= '0' && typed[i] <= '9' && i - first < 4) {
        value = value * 10 + (typed[i++] - '0');
      }
      return i > first;
    };
    int row = 0, column = 0;
    if (!digits(row) || i >= typed.size() || typed[i++] != ';') continue;
    if (!digits(column) || i >= typed.size() || typed[i] != 'R') continue;
    return column;
  }
  return std::nullopt;
}

bool TodaysTerminalType(std::string_view type) {
  constexpr std::array<std::string_view, 13> kToday = {
      "xterm",   "screen",  "tmux",  "rxvt", "alacritty", "kitty",  "foot",
      "wezterm", "konsole", "gnome", "vte",  "iterm",     "contour"};
  for (std::string_view name : kToday) {
    if (StartsWith(type, name)) return true;
  }
  return false;
}

CallerCharset ChooseCallerCharset(const TelnetFilter& telnet, std::optional<int> column) {
  switch (telnet.charset_answer()) {
    case TelnetFilter::CharsetAnswer::kUtf8:
      return {Charset::kUtf8, CharsetFoundBy::kCharsetOption};
    case TelnetFilter::CharsetAnswer::kCp437:
      return {Charset::kCp437, CharsetFoundBy::kCharsetOption};
    default:
      break;
  }
  // Any reported column but 2 means CP437, and a report outranks the terminal type: an "xterm"
  // that reports 3 gets CP437.
  if (column == 2) return {Charset::kUtf8, CharsetFoundBy::kProbe};
  if (column) return {Charset::kCp437, CharsetFoundBy::kProbe};
  if (TodaysTerminalType(telnet.terminal_type())) {
    return {Charset::kUtf8, CharsetFoundBy::kTerminalType};
  }
  return {Charset::kCp437, CharsetFoundBy::kNoAnswer};
}

CallerCharset AskCallerCharset(CallerLine& line, std::chrono::steady_clock::duration wait) {
  using Clock = std::chrono::steady_clock;
  const auto give_up = Clock::now() + wait;
  // A copy, since Sending rewrites its string in place.
  std::string out(kCharsetProbe);
  line.Sending(out);  // the greeting and the probe in one write
  if (!WriteWhole(line.out_fd(), out, wait)) return {};
  std::string typed;
  size_t read_so_far = 0;
  std::optional<int> column;
  for (;;) {
    // All of the data so far is searched again, because a report may be split between two reads.
    column = ReportedColumn(typed);
    const auto answer = line.telnet().charset_answer();
    const bool settled = answer != TelnetFilter::CharsetAnswer::kNone &&
                         answer != TelnetFilter::CharsetAnswer::kPending;
    // The option's answer decides alone; a report decides once no answer is still to come.
    if (answer == TelnetFilter::CharsetAnswer::kUtf8 ||
        answer == TelnetFilter::CharsetAnswer::kCp437 ||
        (column && (settled || answer == TelnetFilter::CharsetAnswer::kNone))) {
      break;
    }
    const auto left = give_up - Clock::now();
    // Tested before the read, so the total can pass the limit by up to 511 bytes: 4095, then a
    // full buffer of 512.
    if (left <= Clock::duration::zero() || read_so_far >= kMostRead) break;
    pollfd p{line.in_fd(), POLLIN, 0};
    const int ready = poll(&p, 1, PollMilliseconds(left));
    if (ready < 0 && errno == EINTR) continue;
    // A timeout still leads to the choice below, with whatever has been learnt by then.
    if (ready <= 0) break;
    char buffer[512];
    const ssize_t n = read(line.in_fd(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};  // gone: the session sees it
    read_so_far += static_cast<size_t>(n);
    std::string bytes(buffer, static_cast<size_t>(n));
    line.Received(bytes);
    typed += bytes;
    // Answers to the client (TTYPE's SEND, CHARSET's REQUEST) go at once: a round trip each.
    std::string answers;
    // Given an empty string, Sending returns just the answers that Received queued.
    line.Sending(answers);
    if (!answers.empty() && !WriteWhole(line.out_fd(), answers, left)) return {};
  }
  return ChooseCallerCharset(line.telnet(), column);
}

std::string_view CharsetName(Charset charset) {
  switch (charset) {
    case Charset::kUtf8:
      return "utf-8";
    case Charset::kCp437:
      return "cp437";
    case Charset::kAscii:
      return "ascii";
  }
  return "cp437";
}

}  // namespace osb
