// The desktop host: the show in a window, in real time, with sound.
//
// The show runs on a thread of its own on a machine paced in real time, powered on at the
// local time of day. The window, its events and the painting run on the calling thread; the
// sound on SDL's audio thread. Keys reach the machine as the PC's keyboard would send them;
// the screen is painted at the display's refresh, from the pictures posted at each retrace.
//
// When the show ends, its final text screen is written out (see host/run/final_screen.h) and stays
// in the window, its cursor blinking, until a key is pressed or the window is closed.
//
// The run ends, with its exit code, when:
//   a key is pressed on the final screen, or the window is closed then
//                               0 (1 if the final screen could not be written out)
//   the window is closed during the show   0
//   SIGINT, SIGTERM or SIGHUP arrives      128 + the signal number
//   the show makes an illegal function call   IllegalFunctionCall::kExitCode (5)
//   there is no display, or the show fails    1 (on_no_window decides instead, when set)
// Whichever way it ends, the show thread and the audio are stopped before it returns.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "host/audio/audio_playback.h"
#include "host/run/charset.h"
#include "host/run/run_observer.h"
#include "platform/key_event.h"
#include "platform/machine.h"

namespace osb {

struct DesktopOptions {
  std::string opl{kDefaultOpl};  // the synthesizer emulator, or OplSynth::kNone to run silent
  // Whether the final text screen (to the observer's `out`) has ANSI colours, and in which
  // characters.
  bool ansi = false;
  Charset charset = Charset::kUtf8;
  // kEmulated runs the show as fast as it goes (tests): a test then holds the show thread
  // where it hands keys to the window, until the observer's on_key has seen them.
  Pacing pacing = Pacing::kRealTime;
  // A test's look at the run: on_key is called on the calling thread.
  RunObserver observer;
  // Called instead of the run when no window can be opened, with why; its result is the exit
  // code. Unset: the reason is said on standard error and the run ends with 1.
  std::function<int(const std::string&)> on_no_window;
};

int RunDesktop(const DesktopOptions& options);

}  // namespace osb
