// The desktop host: the show in a window, in real time, with sound.
//
// The show runs on a thread of its own on a machine paced in real time, powered on at the
// local time of day. The window, its events and the painting run on the calling thread; the
// sound on SDL's audio thread. Keys reach the machine as the PC's keyboard would send them;
// the screen is painted at the display's refresh from snapshots taken at each retrace.
//
// The run ends, with its exit code, when:
//   the show ends               0; the final text screen is written out (see final_screen.h)
//   the window is closed        0
//   SIGINT or SIGTERM arrives   128 + the signal number
//   the show makes an illegal function call   IllegalFunctionCall::kExitCode (5)
//   there is no display         1
// Whichever way it ends, the show thread and the audio are stopped before it returns.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "platform/machine.h"

namespace osb {

struct DesktopOptions {
  std::string opl = "nuked";  // the synthesizer emulator, or "off" to run silent
  // Where the final text screen goes, and whether with ANSI colours.
  std::ostream* out = nullptr;  // nullptr: standard output
  bool ansi = false;
  // Called on the calling thread once the machine exists, before the show starts: lets a test
  // watch the run.
  std::function<void(Machine&)> on_machine;
};

int RunDesktop(const DesktopOptions& options);

}  // namespace osb
