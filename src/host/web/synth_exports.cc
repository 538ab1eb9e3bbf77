// The page's synthesizer, a wasm module of its own that runs on the audio thread
// (sound_worklet.js instantiates it): the chip's writes go in stamped in emulated time, the
// samples come out by the render quantum, played by the resting rule every host plays by.
// One synth a module; no JavaScript of emscripten's around it (a standalone module).
#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "host/synth/resting_synth.h"

namespace {

std::unique_ptr<osb::RestingSynth> synth;
std::vector<int16_t> samples;
char name[32];

}  // namespace

extern "C" {

// Where the worklet writes the emulator's name before osb_synth_open().
EMSCRIPTEN_KEEPALIVE char* osb_synth_name() { return name; }

// The synth of the emulator named in osb_synth_name() at `sample_rate`: 0 when there is none.
EMSCRIPTEN_KEEPALIVE int osb_synth_open(int sample_rate) {
  name[sizeof(name) - 1] = 0;
  auto chip = osb::OplSynth::Create(name, sample_rate);
  if (!chip) return 0;
  synth = std::make_unique<osb::RestingSynth>(std::move(chip));
  return 1;
}

// A register write at emulated time `time_us`, in time order.
EMSCRIPTEN_KEEPALIVE void osb_synth_write(double time_us, int reg, int value) {
  synth->Write(
      {static_cast<int64_t>(time_us), static_cast<uint8_t>(reg), static_cast<uint8_t>(value)});
}

// The next `count` samples, from osb_synth_position() on; valid until the next call.
EMSCRIPTEN_KEEPALIVE const int16_t* osb_synth_render(int count) {
  samples.clear();
  synth->Render(count, samples);
  return samples.data();
}

// The output goes on at `sample`, the chip as it is (a clock relocked).
EMSCRIPTEN_KEEPALIVE void osb_synth_move_to(double sample) {
  synth->MoveTo(static_cast<int64_t>(sample));
}

EMSCRIPTEN_KEEPALIVE double osb_synth_position() { return static_cast<double>(synth->position()); }
// The chip rests with no write waiting: its output stays zero until the next write.
EMSCRIPTEN_KEEPALIVE int osb_synth_idle() { return synth->idle() ? 1 : 0; }

}  // extern "C"
