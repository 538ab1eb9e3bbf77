// The line a render keeps on standard error while it runs, when that is a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace osb {

// Emulated time done of the limit, frames (with `frame_files`), speed over `wall` seconds, and
// the time left at that speed: "Rendering: 12.0 s of 60.0 s, 720 frames, 8.1x real time,
// about 6 s left".
std::string ProgressLine(int64_t reached_us, int64_t limit_us, bool frame_files, double wall);

// A line cut to the width of the terminal on standard error, so that it never wraps and "\r"
// goes back to its start.
std::string FitToTerminal(std::string line);

}  // namespace osb
