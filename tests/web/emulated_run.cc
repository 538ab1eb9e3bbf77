// The web build's show in emulated time, through the capture's loop: what a render with the
// same start, key script, length and hold would write, handed to Node.js (emulated_run.js) as it
// comes: each frame's indices and palette, the synthesizer's samples, and at the end the VGM
// log's bytes and how the show ended. Or, for a run of hours, each frame's number alone and the
// heap in use then.
#include <emscripten.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "host/capture/capture_loop.h"
#include "host/capture/key_script.h"
#include "host/capture/tune_tags.h"
#include "host/run/show_outcome.h"
#include "host/synth/resting_synth.h"
#include "platform/machine.h"

namespace {

// clang-format off
EM_JS(void, HandFrame, (int k, int w, int h, const uint8_t* indices, const uint32_t* palette,
                        int colours), {
  Module.onFrame(k, w, h, HEAPU8.subarray(indices, indices + w * h),
                 HEAPU32.subarray(palette >> 2, (palette >> 2) + colours));
});
EM_JS(void, HandSamples, (const int16_t* samples, int count), {
  Module.onSamples(HEAP16.subarray(samples >> 1, (samples >> 1) + count));
});
EM_JS(void, HandVgm, (const uint8_t* bytes, int size), {
  Module.onVgm(HEAPU8.subarray(bytes, bytes + size));
});
EM_JS(void, HandEnded, (int exit_code, const char* how), {
  Module.onEnded(exit_code, UTF8ToString(how));
});
// clang-format on

// The capture's sample rate and emulator.
constexpr int kSampleRate = 48'000;

bool hand_frames = true;

}  // namespace

extern "C" {

// Frames handed over whole (the default), or only their numbers (`on` 0): Module.onFrame(k).
EMSCRIPTEN_KEEPALIVE void osb_emulated_frames(int on) { hand_frames = on != 0; }

// The bytes malloc has handed out and not had back.
EMSCRIPTEN_KEEPALIVE double osb_heap_in_use() { return mallinfo().uordblks; }

// A render of `limit_us` (the final screen held `hold_us`) from power-on at
// `power_on_time_of_day_us`, with a capture's key script. 2 for a bad script.
EMSCRIPTEN_KEEPALIVE int osb_emulated_run(double power_on_time_of_day_us, const char* keys,
                                          double limit_us, double hold_us) {
  using namespace osb;
  std::vector<ScriptedKey> scripted;
  std::string error;
  if (!ParseKeyScript(keys, scripted, error)) return 2;
  CaptureLoopPlan plan;
  plan.limit_us = static_cast<int64_t>(limit_us);
  plan.hold_us = static_cast<int64_t>(hold_us);
  for (ScriptedKey& k : scripted) (k.after_stars ? plan.star_keys : plan.keys).push_back(k);

  MachineSettings settings;
  settings.power_on_time_of_day_us = static_cast<int64_t>(power_on_time_of_day_us);
  settings.pacing = Pacing::kEmulated;
  Machine machine(settings);
  RestingSynth synth(OplSynth::Create(OplSynth::kDefaultEmulator, kSampleRate));
  std::vector<uint8_t> indices;
  std::vector<int16_t> samples;
  CaptureSinks sinks;
  sinks.frame = [&](int k, const Display& d, int64_t at_us) {
    if (!hand_frames) {
      HandFrame(k, 0, 0, nullptr, nullptr, 0);
      return;
    }
    d.RenderIndexed(indices, at_us);
    const auto palette = d.palette();
    HandFrame(k, d.width(), d.height(), indices.data(), palette.data(),
              static_cast<int>(palette.size()));
  };
  sinks.write = [&](const OplRegisterWrite& w) { synth.Write(w); };
  sinks.sound_until = [&](int64_t until_us) {
    samples.clear();
    synth.RenderUntil(until_us, samples);
    HandSamples(samples.data(), static_cast<int>(samples.size()));
  };
  CaptureLoop loop(std::move(plan), machine, std::move(sinks));
  loop.Start();
  const ShowOutcome outcome = RunShowFlow(machine, loop.show());
  // Where the capture ends its render.
  int64_t end_us = static_cast<int64_t>(limit_us);
  if (outcome.kind == ShowOutcome::Kind::kEnded ||
      outcome.kind == ShowOutcome::Kind::kIllegalFunctionCall) {
    end_us = loop.HoldFinalScreen(outcome.at_us);
  }
  samples.clear();
  synth.RenderUntil(end_us, samples);
  HandSamples(samples.data(), static_cast<int>(samples.size()));
  const std::vector<uint8_t> vgm = loop.vgm().Finish(end_us, TuneVgmTags());
  HandVgm(vgm.data(), static_cast<int>(vgm.size()));
  HandEnded(ExitCode(outcome), DescribeOutcome(outcome).c_str());
  return 0;
}

}  // extern "C"
