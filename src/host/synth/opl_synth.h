// Turns time-stamped OPL2 (YM3812) register writes into mono 16-bit PCM.
//
// The chip is one of AdPlug's emulators. Whatever the emulator, it behaves as
// a single OPL2: OPL3 cores stay in OPL2 compatibility mode, only the first
// register bank is reachable, the waveform-select enable bit gates the
// waveform selects as on the real chip (opl2_registers.h), and the output is
// mono at a level that is comparable across emulators: one full-volume
// operator peaks near +-4096, so a four-channel tune stays below half scale.
//
// The synth works in samples: a write placed at sample n is applied exactly there, the samples
// before n rendered with the old register state, the samples from n on with the new one. A
// write stamped t microseconds belongs to sample floor(t * rate / 1'000'000) (Place()).
// Writes that are already behind the render position are applied at the current position,
// never dropped.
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
#include "platform/opl2_registers.h"
#include "platform/opl_write.h"

namespace osb {

class OplSynth {
 public:
  static constexpr std::string_view kDefaultEmulator = "nuked";
  // The name that asks for no synthesizer: silence, the chip's writes kept all the same.
  static constexpr std::string_view kNone = "off";

  // The emulators Create() accepts, the default first: "nuked" (Nuked OPL3),
  // "mame" (MAME fmopl), "ken" (Ken Silverman's adlibemu), "woody" (DOSBox's).
  static std::vector<std::string_view> EmulatorNames();

  // Returns nullptr for an unknown name, a sample rate <= 0, or a "ken" synth
  // while another one is alive (that core is a single global in the library).
  // "woody" keeps its rate-dependent step in a library global too: live
  // "woody" synths must share one sample rate.
  static std::unique_ptr<OplSynth> Create(std::string_view emulator, int sample_rate);

  // A register write placed on the output: applied before sample `sample` is rendered.
  struct SampleWrite {
    int64_t sample = 0;
    uint8_t reg = 0;
    uint8_t value = 0;
  };

  ~OplSynth();
  OplSynth(const OplSynth&) = delete;
  OplSynth& operator=(const OplSynth&) = delete;

  // The sample a write stamped in emulated time applies at (sample_time.h).
  SampleWrite Place(const OplRegisterWrite& w) const {
    return {SampleAt(w.time_us, sample_rate_), w.reg, w.value};
  }

  // Queues a write. Writes are expected in non-decreasing sample order; they
  // are applied in the order they were queued.
  void Queue(const SampleWrite& w) { queue_.push_back(w); }
  void Write(const OplRegisterWrite& w) { Queue(Place(w)); }

  // Appends the samples from the last rendered one up to, not including,
  // sample `end`. Does nothing if that sample is already rendered.
  void RenderTo(int64_t end, std::vector<int16_t>& out);

  // The chip rests: the next sample rendered is `sample` (earlier or later), without running
  // the chip in between. Queued writes keep their samples.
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
  std::deque<SampleWrite> queue_;
  // The test register and the waveform selects as written, so the selects
  // can be replayed when the enable bit turns on.
  uint8_t test_reg_ = 0;
  std::array<uint8_t, opl2::kWaveSelectCount> wave_regs_{};
};

}  // namespace osb
