// Everything a render needs, worked out from its options and checked before anything is
// written: the times, the key script split at the star field, the synthesizer, the level, the
// video and the folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/capture/capture_options.h"
#include "host/capture/key_script.h"
#include "host/capture/video.h"
#include "host/synth/opl_synth.h"

namespace osb {

// Everything a render needs, worked out from the options before anything is written.
struct RenderPlan {
  int64_t limit_us = 0;
  int64_t hold_us = 0;
  int64_t power_on_us = 0;
  std::vector<ScriptedKey> keys;       // from power-on
  std::vector<ScriptedKey> star_keys;  // from the star field's screen
  std::unique_ptr<OplSynth> synth;
  bool frame_files = true;
  double gain_db = 0;
  std::optional<double> loudness;
  std::filesystem::path video;
  VideoSize video_size;
  std::filesystem::path dir;
  bool clear_incomplete = false;  // the folder holds an unfinished render, to be cleared
};

// Works out the plan, checking every option (the folder and the video's name too) before
// anything is written; false with the message for the user. Warns on standard error, in one
// line, of keys the render ends before (a stars+ key's time found by running the show to the
// star field first).
bool PlanRender(const CaptureOptions& options, RenderPlan& plan, std::string& error);

// A number as the user typed it, in its shortest form: 60, 0.25, 59.999999, 1e+09.
std::string NumberText(double v);

}  // namespace osb
