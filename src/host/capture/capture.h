// The capture host: runs the show in emulated time with no window and no audio device, and
// writes PNG frames, a WAV file and a VGM log of the chip, deterministically.
//
// The render lasts as long as the show plus a few seconds of its final screen, and never longer
// than its limit. SIGINT, SIGTERM or SIGHUP stop it at the emulated time reached with every file
// finished (a valid shorter render, exit 128 + the signal); a second one, half a second or more
// later, ends at once, with no temporary file left. A render that fails takes away what it
// wrote (when only the video fails, the render stays, whole); one stopped by force
// leaves a note (kIncompleteNote) that lets the next render into the folder clear it. While it
// runs, a progress line is kept on standard error when that is a terminal.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "host/capture/video.h"
#include "platform/machine.h"

namespace osb {

// The longest render accepted, in emulated seconds.
inline constexpr double kMaxCaptureSeconds = 86'400;

// The note in a folder holding a render that did not finish.
inline constexpr const char* kIncompleteNote = "render-incomplete.txt";

// True for a name the render writes into its folder, its temporaries among them.
bool IsRenderName(const std::filesystem::path& name);

struct CaptureOptions {
  std::string dir;                 // output folder: new or empty
  double seconds = 60;             // the longest render, in emulated seconds
  double hold = 3;                 // seconds of the final screen once the show has ended
  std::string frames = "png";      // "png": a file per frame; "none": no frame files
  std::string keys;                // key script: "TIME:KEY" items, blanks or commas between
  std::string start = "12:00:00";  // time of day at power-on, HH:MM:SS
  std::string opl = "nuked";       // synthesizer emulator name, or "off" for a silent track
  std::string video;               // also encode a video with ffmpeg when not empty
  VideoSize video_size;            // the video's picture size
  double gain_db = 0;              // the audio's level change (WAV and video)
  std::optional<double> loudness;  // else: bring the audio to this many LUFS (EBU R128)
  // A frame that shows no change since the one before gets that frame's bytes, unencoded.
  // Off only to check that the shortcut changes nothing.
  bool reuse_repeated_frames = true;
  // Called once the machine exists, before the show starts: lets a test watch or upset the run.
  std::function<void(Machine&)> on_machine;
};

// Runs a capture. Returns the process exit code: 2 for bad input (nothing written), 1 for a
// failure during the run, else the show's outcome's (host/run/show_outcome.h). Messages go to
// standard error; the closing summary line to standard output.
int RunCapture(const CaptureOptions& options);

}  // namespace osb
