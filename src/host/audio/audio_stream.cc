/*
 * Carries register writes from the show thread to the synthesizer and renders them into device
 * buffers. Write() queues; Fill() drains the queue, checks the time line and renders.
 */
#include "host/audio/audio_stream.h"

#include <algorithm>

#include "host/synth/sample_time.h"

namespace osb {

AudioStream::AudioStream(std::unique_ptr<OplSynth> synth) : synth_(std::move(synth)) {}

void AudioStream::Write(const OplRegisterWrite& w) {
  // Older leftovers go first, and `w` enters the ring only once none remain, so writes keep their
  // order.
  size_t sent = 0;
  while (sent < overflow_.size() && writes_.Push(overflow_[sent])) ++sent;
  overflow_.erase(overflow_.begin(), overflow_.begin() + static_cast<ptrdiff_t>(sent));
  if (!overflow_.empty() || !writes_.Push(w)) overflow_.push_back(w);
}

void AudioStream::Fill(int16_t* out, int count, HostClock::time_point now) {
  writes_.Drain([this](const OplRegisterWrite& w) { synth_.Write(w); });
  if (synth_.idle()) {
    // The next sound after a rest lays the time line anew.
    locked_ = false;
    std::fill(out, out + count, int16_t{0});
    idle_.store(true);
    return;
  }
  idle_.store(false);
  const int rate = synth_.sample_rate();
  const int64_t due = SampleAt(
      std::chrono::duration_cast<std::chrono::microseconds>(now - epoch_).count() - kLatencyUs,
      rate);
  // At 48 kHz the limits are 144 samples early and 480 late.
  const int64_t early = synth_.position() - due;  // samples this buffer starts ahead of its time
  if (!locked_ || early > kAheadUs * rate / 1'000'000 || -early > kBehindUs * rate / 1'000'000) {
    synth_.MoveTo(due);
    locked_ = true;
  }
  buffer_.clear();
  synth_.Render(count, buffer_);
  std::copy(buffer_.begin(), buffer_.end(), out);
  idle_.store(synth_.idle());
}

}  // namespace osb
