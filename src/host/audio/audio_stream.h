// The OPL2 synthesizer's sound for an audio device, with every register write sounding at its
// emulated time stamp plus a fixed latency, and the device-independent half of the audio out.
//
// Emulated time t is host time epoch + t (the machine's real-time pacing). The device's
// samples are laid on the same time line: whenever the synthesizer starts (or resumes after a
// rest, see resting_synth.h), the first sample of the buffer being filled is taken as the one
// at emulated time (now - epoch - kLatencyUs), rounded down to a sample, and from there every
// sample is 1/rate later. So a write stamped t sounds at host time t + kLatencyUs (to within a
// sample), whatever the buffer size, and the song's rhythm is the emulated clock's. The
// latency is the head start the show thread has over the device: a write must have been made
// before the buffer holding its sample is filled.
//
// A device may ask for more than a buffer at once: a sound server fills its whole queue when a
// stream starts (PulseAudio: 80 ms, see audio_out.h), then asks for a buffer as each one plays.
// Samples asked for that early are not yet written by the show. So the time line is laid again
// whenever a buffer would start more than kAheadUs ahead of its time (now - kLatencyUs), or
// more than kBehindUs after it (a device whose clock runs slower than the host's): the chip
// plays on unbroken, and from there a write sounds kLatencyUs after its time again, plus
// whatever the device holds before it plays (its queue; on PulseAudio about 60 ms).
//
// Write() runs on the show thread and Fill() on the device's; the writes go from one to the
// other through a lock-free ring, so the show thread never waits on the device.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/audio/spsc_ring.h"
#include "host/synth/resting_synth.h"
#include "platform/host_clock.h"
#include "platform/opl_write.h"

namespace osb {

class AudioStream {
 public:
  // A device buffer of 20 ms (audio_out.h) and a few milliseconds to spare: the show runs at
  // or ahead of the host's clock, so by the time a buffer is filled its writes are made.
  static constexpr int64_t kLatencyUs = 25'000;
  // How far a buffer may start from its time before the time line is laid again: early by
  // more, its last samples' writes may not be made yet; late by more, the sound lags further.
  static constexpr int64_t kAheadUs = 3'000;
  static constexpr int64_t kBehindUs = 10'000;

  explicit AudioStream(std::unique_ptr<OplSynth> synth);

  // Emulated time 0 is host time `epoch`. Before the first Fill().
  void Start(HostClock::time_point epoch) { epoch_ = epoch; }
  // The machine's time line moved on by `d` (the process was stopped). Only while no Fill()
  // runs: the device paused or closed.
  void Shift(HostClock::duration d) { epoch_ += d; }

  // A register write, stamped in emulated time. Show thread; never blocks.
  void Write(const OplRegisterWrite& w);

  // Fills the device's next `count` samples; `now` is the host time it is asked at. Device
  // thread.
  void Fill(int16_t* out, int count, HostClock::time_point now);

  // The synthesizer rests and no write waits for it: the device may stop asking. Any thread.
  bool idle() const { return idle_.load() && writes_.empty(); }

  int sample_rate() const { return synth_.sample_rate(); }

 private:
  // Show thread only: writes the ring had no room for, sent first at the next Write().
  std::vector<OplRegisterWrite> overflow_;
  SpscRing<OplRegisterWrite, 1 << 14> writes_;

  // Device thread only (and Start, before it runs):
  RestingSynth synth_;
  HostClock::time_point epoch_;
  bool locked_ = false;  // the device's samples are on the time line
  std::vector<int16_t> buffer_;

  std::atomic<bool> idle_{false};
};

}  // namespace osb
