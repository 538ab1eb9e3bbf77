// What a render is asked for, and the limits of each option: written once here, checked by
// the render before it writes anything and read by the command line for its own checks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/capture/video.h"
#include "host/run/run_observer.h"
#include "host/synth/opl_synth.h"
#include "platform/machine.h"

namespace osb {

// The longest render (and the longest hold), in emulated seconds.
inline constexpr double kMaxCaptureSeconds = 86'400;
// The level change --gain may make, either way, in dB.
inline constexpr double kMaxGainDb = 60;
// The loudness --loudness may ask for, in LUFS.
inline constexpr double kMinLoudnessLufs = -70;
inline constexpr double kMaxLoudnessLufs = 0;
// What --frames takes: a PNG file per frame, or none.
inline constexpr std::string_view kFramesPng = "png";
inline constexpr std::string_view kFramesNone = "none";

struct CaptureOptions {
  std::string dir;                 // output folder: new or empty
  double seconds = 60;             // the longest render, in emulated seconds
  double hold = 3;                 // seconds of the final screen once the show has ended
  std::string frames{kFramesPng};  // kFramesPng: a file per frame; kFramesNone: no frame files
  std::string keys;                // key script: "TIME:KEY" items, blanks or commas between
  std::string start = "12:00:00";  // time of day at power-on, HH:MM:SS
  std::string opl{OplSynth::kDefaultEmulator};  // or OplSynth::kNone for a silent track
  std::string video;                            // also encode a video when not empty
  VideoSize video_size;                         // the video's picture size
  double gain_db = 0;                           // the audio's level change (WAV and video)
  std::optional<double> loudness;  // else: bring the audio to this many LUFS (EBU R128)
  // A frame that shows no change since the one before gets that frame's bytes, unencoded.
  // Off only to check that the shortcut changes nothing.
  bool reuse_repeated_frames = true;
  // A test's look at the run: its on_machine.
  RunObserver observer;
};

}  // namespace osb
