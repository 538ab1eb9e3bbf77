/*
 * Asks a terminal what it can draw and makes sense of the replies. ProbePixels sends PixelQuery's
 * bytes, then gathers replies and has ReadPixelAnswers parse the whole text again after each read,
 * so an answer split between two reads is understood once its rest arrives. A timeout, a closed
 * line or a read error ends the wait with whatever answers have come.
 */
#include "host/terminal/pixel_probe.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include "host/terminal/connection.h"

namespace osb {

namespace {

// The numbers of a CSI's parameters, split at ';'.
std::vector<int> Numbers(std::string_view text) {
  // An empty or unreadable field counts as 0 and keeps its place: "6;;10" gives 6, 0, 10, and an
  // empty text gives a single 0.
  std::vector<int> out;
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = std::min(text.find(';', at), text.size());
    int v = 0;
    std::from_chars(text.data() + at, text.data() + end, v);
    out.push_back(v);
    at = end + 1;
  }
  return out;
}

}  // namespace

std::optional<PixelProtocol> PixelAnswers::Best() const {
  // Pictures are placed by pixels within cells, so without a cell size neither protocol is of use.
  if (!cell.known()) return std::nullopt;
  if (kitty) return PixelProtocol::kKitty;
  if (sixel) return PixelProtocol::kSixel;
  return std::nullopt;
}

// The attributes must be asked last, since their answer is taken to mean that no other will
// follow.
std::string PixelQuery() {
  // A one-pixel image queried, never kept; then the cell's size; then the attributes.
  return "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[c";
}

PixelAnswers ReadPixelAnswers(std::string_view replies) {
  PixelAnswers answers;
  for (size_t at = replies.find('\x1b'); at != std::string_view::npos;
       at = replies.find('\x1b', at + 1)) {
    const std::string_view rest = replies.substr(at);
    if (rest.starts_with("\x1b_G")) {
      const size_t end = rest.find("\x1b\\");
      // The reply's end has not come yet; a later call with more bytes reads it from the start.
      if (end == std::string_view::npos) break;
      const std::string_view body = rest.substr(3, end - 3);
      if (body.starts_with("i=31;") && body.substr(5) == "OK") answers.kitty = true;
      continue;
    }
    if (!rest.starts_with("\x1b[")) continue;
    size_t end = 2;
    while (end < rest.size() &&
           ((rest[end] >= '0' && rest[end] <= '9') || rest[end] == ';' || rest[end] == '?')) {
      ++end;
    }
    if (end >= rest.size()) break;
    const std::string_view params = rest.substr(2, end - 2);
    if (rest[end] == 'c' && params.starts_with('?')) {
      const std::vector<int> n = Numbers(params.substr(1));
      // The first number is the terminal's class, not a feature, so it is passed over: "?62;4;22"
      // means sixel, "?4" does not.
      for (size_t i = 1; i < n.size(); ++i) answers.sixel |= n[i] == 4;
      answers.complete = true;
    } else if (rest[end] == 't') {
      const std::vector<int> n = Numbers(params);
      // The reply gives height before width: 6;20;10 is a cell 10 wide and 20 high.
      if (n.size() == 3 && n[0] == 6 && n[1] > 0 && n[2] > 0) answers.cell = {n[2], n[1]};
    }
  }
  return answers;
}

CellPixels QueryCellPixels(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return {};
  // A device that leaves its pixel size at 0 gives 0 x 0 here, which known() rejects. Division
  // drops the remainder: 805 pixels over 80 columns make 10.
  return {ws.ws_xpixel / ws.ws_col, ws.ws_ypixel / ws.ws_row};
}

PixelAnswers ProbePixels(Connection& line, std::chrono::milliseconds wait) {
  const int in_fd = line.in_fd(), out_fd = line.out_fd();
  std::string query = PixelQuery();
  // The line may change the query's bytes, so the loop below measures the string only after this.
  line.Sending(query);
  for (size_t sent = 0; sent < query.size();) {
    const ssize_t n = write(out_fd, query.data() + sent, query.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    sent += static_cast<size_t>(n);
  }
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + wait;
  std::string replies;
  PixelAnswers answers;
  while (!answers.complete) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    // Measured against one fixed deadline, so interrupted or partial reads do not lengthen the
    // wait.
    if (left <= 0) break;
    pollfd fd{in_fd, POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[512];
    const ssize_t n = read(in_fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    std::string bytes(buffer, static_cast<size_t>(n));
    line.Received(bytes);
    replies += bytes;
    answers = ReadPixelAnswers(replies);
  }
  // Runs after a timeout too, so the cell's size can be known even when the terminal answered
  // nothing.
  if (const CellPixels device = QueryCellPixels(out_fd); device.known()) answers.cell = device;
  return answers;
}

}  // namespace osb
