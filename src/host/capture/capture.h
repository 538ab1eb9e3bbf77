// The capture host: runs the show in emulated time with no window and no audio device, and
// writes PNG frames, a WAV file and a VGM log of the chip, deterministically.
#pragma once

#include <functional>
#include <string>

#include "host/capture/video.h"
#include "platform/machine.h"

namespace osb {

// The longest render accepted, in emulated seconds.
inline constexpr double kMaxCaptureSeconds = 86'400;

struct CaptureOptions {
  std::string dir;                 // output folder: new or empty
  double seconds = 60;             // emulated seconds before the run is stopped
  std::string keys;                // key script: "TIME:KEY" items, blanks or commas between
  std::string start = "12:00:00";  // time of day at power-on, HH:MM:SS
  std::string opl = "nuked";       // synthesizer emulator name, or "off" for a silent track
  std::string video;               // also encode a video with ffmpeg when not empty
  VideoSize video_size;            // the video's picture size
  // A frame that shows no change since the one before gets that frame's bytes, unencoded.
  // Off only to check that the shortcut changes nothing.
  bool reuse_repeated_frames = true;
  // Called once the machine exists, before the show starts: lets a test watch or upset the run.
  std::function<void(Machine&)> on_machine;
};

// Runs a capture. Returns the process exit code: 2 for bad input (nothing written), 1 for a
// failure during the run, else the show's outcome's (show_outcome.h). Messages go to standard
// error; the closing summary line to standard output.
int RunCapture(const CaptureOptions& options);

}  // namespace osb
