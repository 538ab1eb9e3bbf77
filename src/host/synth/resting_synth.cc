/*
 * Render steps through three states, sounding, fading and resting, and ends each step where the
 * state may next change. Writes go straight to the chip while it sounds; otherwise they wait in
 * held_, whose front bounds the step, until Resume hands them over in order. At rest the chip
 * stands still, so rest_position_ counts the samples instead.
 */
#include "host/synth/resting_synth.h"

#include <algorithm>

namespace osb {

// At 44100 Hz this gives 22050 quiet samples and a 441-sample fade; the minimum of 1 keeps the
// fade's division from being by zero.
RestingSynth::RestingSynth(std::unique_ptr<OplSynth> synth)
    : synth_(std::move(synth)),
      quiet_limit_(synth_->sample_rate() / 2),
      fade_length_(std::max(1, synth_->sample_rate() / 100)) {}

int64_t RestingSynth::position() const {
  return state_ == State::kResting ? rest_position_ : synth_->SamplesRendered();
}

void RestingSynth::Write(const OplRegisterWrite& w) { Take(synth_->Place(w)); }

void RestingSynth::Take(const OplSynth::SampleWrite& w) {
  if (state_ != State::kSounding) {
    held_.push_back(w);
    return;
  }
  synth_->Queue(w);
  last_write_sample_ = std::max(last_write_sample_, w.sample);
}

void RestingSynth::MoveTo(int64_t sample) {
  if (state_ == State::kResting) {
    rest_position_ = sample;
    return;
  }
  const int64_t shift = sample - synth_->SamplesRendered();
  synth_->SkipTo(sample);
  fade_end_ += shift;
}

void RestingSynth::RenderUntil(int64_t until_us, std::vector<int16_t>& out) {
  const int64_t end = SampleAt(until_us, synth_->sample_rate());
  if (end > position()) Render(end - position(), out);
}

int64_t RestingSynth::HeldStop(int64_t limit) const {
  if (held_.empty()) return limit;
  return std::min(limit, std::max(held_.front().sample, position()));
}

void RestingSynth::Resume() {
  if (state_ == State::kResting) synth_->SkipTo(rest_position_);
  // The state changes before the held writes are replayed, or Take would put them back in held_.
  state_ = State::kSounding;
  quiet_run_ = 0;
  std::deque<OplSynth::SampleWrite> held;
  held.swap(held_);
  for (const OplSynth::SampleWrite& w : held) Take(w);
}

void RestingSynth::Sound(int64_t stop, std::vector<int16_t>& out) {
  const size_t from = out.size();
  synth_->RenderTo(stop, out);
  for (size_t i = from; i < out.size(); ++i) {
    const bool quiet = out[i] >= -kQuietLevel && out[i] <= kQuietLevel;
    quiet_run_ = quiet ? quiet_run_ + 1 : 0;
  }
}

void RestingSynth::Render(int64_t count, std::vector<int16_t>& out) {
  const int64_t end = position() + count;
  while (position() < end) {
    const int64_t at = position();
    switch (state_) {
      case State::kSounding:
        if (quiet_run_ < quiet_limit_) {
          // No rest can start before the quiet run has reached its length.
          Sound(std::min(end, at + quiet_limit_ - quiet_run_), out);
        } else if (last_write_sample_ >= at) {
          Sound(std::min(end, last_write_sample_ + 1), out);  // a write still to be applied
        } else {
          state_ = State::kFading;
          fade_end_ = at + fade_length_;
        }
        break;
      case State::kFading: {
        const int64_t stop = HeldStop(std::min(end, fade_end_));
        const size_t from = out.size();
        synth_->RenderTo(stop, out);
        for (size_t i = from; i < out.size(); ++i) {
          // Counted back from fade_end_, so a fade split over several calls goes on smoothly:
          // 441/441 at its first sample, 1/441 at its last.
          const int64_t left = fade_end_ - (at + static_cast<int64_t>(i - from));
          out[i] = static_cast<int16_t>(out[i] * left / fade_length_);
        }
        // True only if a write is due by stop: with stop 500, a write at 500 gives 500, one at 501
        // gives 501. Tested first, so a write right at the fade's end resumes without a rest.
        if (!held_.empty() && stop == HeldStop(stop + 1)) {
          Resume();
        } else if (stop == fade_end_) {
          state_ = State::kResting;
          rest_position_ = stop;
        }
        break;
      }
      case State::kResting: {
        const int64_t stop = HeldStop(end);
        out.insert(out.end(), static_cast<size_t>(stop - at), 0);
        // Set before the test below, as HeldStop and Resume both read it.
        rest_position_ = stop;
        if (!held_.empty() && stop == HeldStop(stop + 1)) Resume();
        break;
      }
    }
  }
}

}  // namespace osb
