/*
 * Builds the progress text from emulated and wall time, then trims it to the terminal's width as a
 * separate step.
 */
#include "host/capture/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/clock.h"
#include "platform/frame_clock.h"

namespace osb {

namespace {

// "1:05:03", "4:07", "12 s": wall time left as a person reads it.
std::string DurationText(double seconds) {
  // Rounded before it is split into fields, so 59.6 becomes 60 and reads "1:00", not "60 s"; a
  // negative time counts as 0.
  const auto s = static_cast<long long>(std::llround(std::max(0.0, seconds)));
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  } else if (s >= 60) {
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld s", s);
  }
  return text;
}

}  // namespace

std::string ProgressLine(int64_t reached_us, int64_t limit_us, bool frame_files, double wall) {
  const double done = static_cast<double>(reached_us) / kMicrosPerSecond;
  const double total = static_cast<double>(limit_us) / kMicrosPerSecond;
  // With no wall time yet the speed is 0, which also leaves out the time left and so avoids
  // dividing by zero below.
  const double speed = wall > 0 ? done / wall : 0;
  char text[160];
  // `n` is where the next piece starts, over the terminating null.
  int n = std::snprintf(text, sizeof text, "Rendering: %.1f s of %.1f s", done, total);
  if (frame_files) {
    n += std::snprintf(text + n, sizeof text - n, ", %lld frames",
                       static_cast<long long>(reached_us * kFrameHz / kMicrosPerSecond));
  }
  std::snprintf(text + n, sizeof text - n, ", %.1fx real time", speed);
  std::string line = text;
  // At most: the render ends earlier when the show does.
  if (speed > 0) line += ", about " + DurationText((total - done) / speed) + " left";
  return line;
}

std::string FitToTerminal(std::string line) {
  winsize size{};
  // When the width cannot be had, or is 0 or 1, the line stays whole.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 &&
      line.size() >= size.ws_col) {
    // One column stays free: at 80 columns, a line of 80 bytes or more keeps 79.
    line.resize(size.ws_col - 1);
  }
  return line;
}

}  // namespace osb
