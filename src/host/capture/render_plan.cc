#include "host/capture/render_plan.h"

#include <limits.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>

#include "host/capture/audio_track.h"
#include "host/capture/frame_writer.h"
#include "host/capture/render_folder.h"
#include "host/run/show_outcome.h"
#include "host/run/show_phase.h"
#include "platform/frame_clock.h"
#include "platform/machine.h"

namespace osb {

namespace fs = std::filesystem;

std::string NumberText(double v) {
  // The shortest text that reads back as the same number: what was typed, in all but its
  // form (59.999999 stays 59.999999, where six significant digits would say 60).
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, end);
}

namespace {

// "HH:MM:SS" (one or two digits each) to microseconds since midnight.
std::optional<int64_t> ParseTimeOfDay(const std::string& text) {
  int fields[3] = {0, 0, 0};
  size_t i = 0;
  for (int f = 0; f < 3; ++f) {
    if (f > 0) {
      if (i >= text.size() || text[i] != ':') return std::nullopt;
      ++i;
    }
    size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 2) {
      fields[f] = fields[f] * 10 + (text[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
  }
  if (i != text.size() || fields[0] > 23 || fields[1] > 59 || fields[2] > 59) return std::nullopt;
  return ((int64_t{fields[0]} * 60 + fields[1]) * 60 + fields[2]) * kMicrosPerSecond;
}

// Microseconds as seconds, exactly and without an exponent: 9 s, 0.25 s.
std::string Seconds(int64_t us) {
  std::string text = std::to_string(us / kMicrosPerSecond);
  if (const int64_t part = us % kMicrosPerSecond; part != 0) {
    char digits[24];
    std::snprintf(digits, sizeof digits, ".%06lld", static_cast<long long>(part));
    text += digits;
    while (text.back() == '0') text.pop_back();
  }
  return text + " s";
}

// When the star field's screen first shows in a frame of a run with the plan's keys, as the
// render will see it (the show is the same in emulated time, whatever is recorded); nullopt when
// it does not before the limit.
std::optional<int64_t> StarFieldFrameTime(const RenderPlan& plan) {
  MachineSettings settings;
  settings.power_on_time_of_day_us = plan.power_on_us;
  settings.pacing = Pacing::kEmulated;
  Machine machine(settings);
  for (const ScriptedKey& k : plan.keys) machine.ScheduleKey(k.at_us, k.event);
  ShowProgress show;
  std::optional<int64_t> seen;
  std::function<void(int64_t)> look = [&](int64_t k) {
    if (show.phase() == ShowPhase::kLogoAndStars) {
      seen = FrameTime(k);
      machine.RequestQuit();
    } else if (FrameTime(k + 1) < plan.limit_us) {
      machine.At(FrameTime(k + 1), [&look, k] { look(k + 1); });
    } else {
      machine.RequestQuit();
    }
  };
  machine.At(0, [&look] { look(0); });
  RunShowFlow(machine, show);
  return seen;
}

// A key the script would press at or after the limit is never pressed, and the show goes on to
// the end of the render: likely a slip, so say so before the render starts, on one line.
void WarnOfLateKeys(const RenderPlan& plan, double seconds) {
  std::string late;
  const auto add = [&late](const ScriptedKey& k, const std::string& when) {
    late += (late.empty() ? "" : ", ") + k.item + when;
  };
  for (const ScriptedKey& k : plan.keys) {
    if (k.event.pressed && k.at_us >= plan.limit_us) add(k, "");
  }
  if (std::any_of(plan.star_keys.begin(), plan.star_keys.end(),
                  [](const ScriptedKey& k) { return k.event.pressed; })) {
    const std::optional<int64_t> stars = StarFieldFrameTime(plan);
    for (const ScriptedKey& k : plan.star_keys) {
      if (!k.event.pressed) continue;
      if (!stars) {
        add(k, " (the star field does not come before then)");
      } else if (*stars + k.at_us >= plan.limit_us) {
        add(k, " (at " + Seconds(*stars + k.at_us) + ")");
      }
    }
  }
  if (!late.empty()) {
    std::cerr << "osb-advert: warning: --seconds " << NumberText(seconds)
              << " ends the render before --keys presses " << late << "\n";
  }
}

}  // namespace

bool PlanRender(const CaptureOptions& o, RenderPlan& c, std::string& error) {
  const std::string most = NumberText(kMaxCaptureSeconds);
  if (!(o.seconds > 0) || !std::isfinite(o.seconds) || o.seconds > kMaxCaptureSeconds) {
    error = "--seconds must be more than 0 and at most " + most + ", not " + NumberText(o.seconds);
    return false;
  }
  c.limit_us = std::llround(o.seconds * kMicrosPerSecond);
  // A track needs a sample: a shorter render would be a WAV with no audio in it.
  if (c.limit_us * AudioTrack::kSampleRate < kMicrosPerSecond) {
    error = "--seconds " + NumberText(o.seconds) + " is shorter than one audio sample (1/" +
            std::to_string(AudioTrack::kSampleRate) + " s)";
    return false;
  }
  if (!(o.hold >= 0) || !std::isfinite(o.hold) || o.hold > kMaxCaptureSeconds) {
    error = "--hold must be 0 or more and at most " + most + ", not " + NumberText(o.hold);
    return false;
  }
  c.hold_us = std::llround(o.hold * kMicrosPerSecond);
  if (o.frames != kFramesPng && o.frames != kFramesNone) {
    error = "--frames must be " + std::string(kFramesPng) + " or " + std::string(kFramesNone) +
            ", not \"" + o.frames + "\"";
    return false;
  }
  c.frame_files = o.frames == kFramesPng;
  if (!std::isfinite(o.gain_db) || std::abs(o.gain_db) > kMaxGainDb) {
    error = "--gain must be between " + NumberText(-kMaxGainDb) + " and " + NumberText(kMaxGainDb) +
            " dB, not " + NumberText(o.gain_db);
    return false;
  }
  if (o.loudness) {
    if (!std::isfinite(*o.loudness) || *o.loudness < kMinLoudnessLufs ||
        *o.loudness > kMaxLoudnessLufs) {
      error = "--loudness must be between " + NumberText(kMinLoudnessLufs) + " and " +
              NumberText(kMaxLoudnessLufs) + " LUFS, not " + NumberText(*o.loudness);
      return false;
    }
    if (o.gain_db != 0) {
      error = "--gain and --loudness both set the level: give one of them";
      return false;
    }
  }
  c.gain_db = o.gain_db;
  c.loudness = o.loudness;
  const auto start = ParseTimeOfDay(o.start);
  if (!start) {
    error = "bad --start \"" + o.start + "\": expected HH:MM:SS, such as 12:00:00 or 23:59:30";
    return false;
  }
  c.power_on_us = *start;
  std::vector<ScriptedKey> keys;
  if (!ParseKeyScript(o.keys, keys, error)) return false;
  for (const ScriptedKey& k : keys) (k.after_stars ? c.star_keys : c.keys).push_back(k);
  // No synthesizer, a silent track; the chip log is written all the same.
  if (o.opl != OplSynth::kNone) {
    c.synth = OplSynth::Create(o.opl, AudioTrack::kSampleRate);
    if (!c.synth) {
      error = "unknown --opl \"" + o.opl + "\"; choose one of:";
      for (const std::string_view name : OplSynth::EmulatorNames()) {
        error.append(" ").append(name);
      }
      error.append(" ").append(OplSynth::kNone);
      return false;
    }
  }
  if (!o.video.empty()) {
    error = CheckVideoFile(o.video, o.dir);
    if (!error.empty()) return false;
    if (!VideoSizeFits(o.video_size)) {
      error = "--video-size " + VideoSizeText(o.video_size) + " is not a size the video can have";
      return false;
    }
    c.video = fs::absolute(o.video);
    c.video_size = o.video_size;
  }
  if (o.dir.empty()) {
    error = "--render needs a folder";
    return false;
  }
  // Every file of the render must have a name the system accepts; a folder too long for the
  // longest of them is refused now rather than after the render.
  const std::string last_frame =
      "frames/" + FrameWriter::FileName(static_cast<int>(c.limit_us * kFrameHz / kMicrosPerSecond));
  const size_t longest =
      o.dir.size() + 1 +
      std::max({last_frame.size(), std::strlen(kIncompleteNote), std::strlen(kLevelledPart)});
  if (longest >= PATH_MAX) {
    error = "the folder name --render " + o.dir.substr(0, 40) + "... is too long (" +
            std::to_string(o.dir.size()) +
            " characters) for the names of the files in it: at most " +
            std::to_string(o.dir.size() - (longest - (PATH_MAX - 1))) + " here";
    return false;
  }
  c.dir = o.dir;
  if (!CheckFolder(c.dir, c.clear_incomplete, error)) return false;
  WarnOfLateKeys(c, o.seconds);
  return true;
}

}  // namespace osb
