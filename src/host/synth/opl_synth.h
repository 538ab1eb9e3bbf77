// Turns time-stamped OPL2 (YM3812) register writes into mono 16-bit PCM.
//
// The chip is one of AdPlug's emulators. Whatever the emulator, it behaves as
// a single OPL2: OPL3 cores stay in OPL2 compatibility mode, only the first
// register bank is reachable, the waveform-select enable bit (register 0x01,
// bit 5) gates registers 0xE0-0xF5 as on the real chip, and the output is
// mono at a level that is comparable across emulators: one full-volume
// operator peaks near +-4096, so a four-channel tune stays below half scale.
//
// A write stamped t microseconds is applied exactly at sample index
// floor(t * rate / 1'000'000): the samples before that index are rendered
// with the old register state, the samples from it on with the new one.
// Writes that are already behind the render position are applied at the
// current position, never dropped.
//
// Not thread-safe. Hosts play it through RestingSynth (resting_synth.h).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "host/synth/sample_time.h"
#include "platform/opl_write.h"

namespace osb {

class OplSynth {
 public:
  static constexpr std::string_view kDefaultEmulator = "nuked";

  // The emulators Create() accepts, the default first: "nuked" (Nuked OPL3),
  // "mame" (MAME fmopl), "ken" (Ken Silverman's adlibemu), "woody" (DOSBox's).
  static std::vector<std::string_view> EmulatorNames();

  // Returns nullptr for an unknown name, a sample rate <= 0, or a "ken" synth
  // while another one is alive (that core is a single global in the library).
  // "woody" keeps its rate-dependent step in a library global too: live
  // "woody" synths must share one sample rate.
  static std::unique_ptr<OplSynth> Create(std::string_view emulator, int sample_rate);

  // The sample a time lands on, and the first time on a sample (sample_time.h).
  static int64_t SampleIndex(int64_t time_us, int sample_rate) {
    return SampleAt(time_us, sample_rate);
  }
  static int64_t SampleTime(int64_t sample, int sample_rate) {
    return TimeOfSample(sample, sample_rate);
  }

  ~OplSynth();
  OplSynth(const OplSynth&) = delete;
  OplSynth& operator=(const OplSynth&) = delete;

  // Queues a write. Writes are expected in non-decreasing time order; they
  // are applied in the order they were queued.
  void Write(const OplRegisterWrite& w);

  // Appends the samples from the last rendered one up to, not including, the
  // sample at until_us. Does nothing if that sample is already rendered.
  void RenderUntil(int64_t until_us, std::vector<int16_t>& out);

  // The chip rests: the next sample rendered is `sample` (earlier or later), without running
  // the chip in between. Queued writes keep their time stamps.
  void SkipTo(int64_t sample) { rendered_ = sample; }

  int64_t SamplesRendered() const { return rendered_; }
  int sample_rate() const { return sample_rate_; }

  struct Chip;  // one emulator behind a common face; defined in opl_synth.cc

 private:
  OplSynth(std::unique_ptr<Chip> chip, int sample_rate);

  void Apply(uint8_t reg, uint8_t value);
  void Render(int64_t count, std::vector<int16_t>& out);

  std::unique_ptr<Chip> chip_;
  int sample_rate_;
  int64_t rendered_ = 0;
  std::deque<OplRegisterWrite> queue_;
  // Register 0x01 and 0xE0-0xF5 as written, so waveform selects can be
  // replayed when the enable bit turns on.
  uint8_t test_reg_ = 0;
  std::array<uint8_t, 0xF6 - 0xE0> wave_regs_{};
};

}  // namespace osb
