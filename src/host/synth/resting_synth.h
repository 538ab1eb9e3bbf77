// The synthesizer, resting while the chip is silent: the one rule every host plays it by.
//
// The chip never falls to exact zero once its notes are keyed off: a faint residue of the
// released operators stays, at most +-kQuietLevel (about -66 dBFS). Once the output has stayed
// within that for half a second and every write given so far has been applied, the synth
// fades the next 10 ms to zero (stopping makes no click) and rests: the output is exact zeros
// and the chip is not run. A write ends the rest at its own sample: the chip resumes there in
// the state it rested in, and writes made during the fade end the fade the same way.
//
// Output sample n is the one at emulated time n / rate: each write is placed on its sample once,
// as it arrives, and applied exactly where a plain OplSynth applies it (see opl_synth.h), so up to
// the first rest the output is the same, sample for sample, whatever the sizes of the pieces it is
// rendered in. It starts sounding at sample 0.
//
// Not thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "host/synth/opl_synth.h"
#include "platform/opl_write.h"

namespace osb {

class RestingSynth {
 public:
  static constexpr int kQuietLevel = 16;

  explicit RestingSynth(std::unique_ptr<OplSynth> synth);

  // A register write stamped in emulated time, in non-decreasing time order.
  void Write(const OplRegisterWrite& w);
  // Appends the samples from position() up to, not including, the sample at `until_us`.
  void RenderUntil(int64_t until_us, std::vector<int16_t>& out);
  // Appends the next `count` samples.
  void Render(int64_t count, std::vector<int16_t>& out);

  // The output continues at sample `sample` (earlier or later), with the chip as it is and
  // nothing rendered in between: for a host whose output clock is not the emulated one.
  void MoveTo(int64_t sample);

  // The index of the next sample rendered.
  int64_t position() const;
  bool resting() const { return state_ == State::kResting; }
  // Resting with no write waiting: the output stays zero until the next Write().
  bool idle() const { return resting() && held_.empty(); }
  int sample_rate() const { return synth_->sample_rate(); }

 private:
  enum class State { kSounding, kFading, kResting };

  void Take(const OplSynth::SampleWrite& w);
  // Renders [position(), stop) on the chip, counting quiet samples in a row.
  void Sound(int64_t stop, std::vector<int16_t>& out);
  // The sample where the first held write falls (not before position()), or `limit`.
  int64_t HeldStop(int64_t limit) const;
  void Resume();

  std::unique_ptr<OplSynth> synth_;
  const int64_t quiet_limit_;  // quiet samples in a row: the chip is silent
  const int64_t fade_length_;
  State state_ = State::kSounding;
  int64_t quiet_run_ = 0;
  int64_t last_write_sample_ = -1;          // where the latest write given to the chip applies
  int64_t fade_end_ = 0;                    // kFading: the first sample of the rest
  int64_t rest_position_ = 0;               // kResting: the next output sample
  std::deque<OplSynth::SampleWrite> held_;  // writes made while fading or resting
};

}  // namespace osb
