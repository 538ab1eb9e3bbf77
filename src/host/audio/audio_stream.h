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
// Write() runs on the show thread and Fill() on the device's; the writes go from one to the
// other through a lock-free ring, so the show thread never waits on the device.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/audio/spsc_ring.h"
#include "host/synth/resting_synth.h"
#include "platform/opl_write.h"

namespace osb {

class AudioStream {
 public:
  static constexpr int64_t kLatencyUs = 30'000;

  explicit AudioStream(std::unique_ptr<OplSynth> synth);

  // Emulated time 0 is host time `epoch`. Before the first Fill().
  void Start(std::chrono::steady_clock::time_point epoch) { epoch_ = epoch; }
  // The machine's time line moved on by `d` (the process was stopped). Only while no Fill()
  // runs: the device paused or closed.
  void Shift(std::chrono::steady_clock::duration d) { epoch_ += d; }

  // A register write, stamped in emulated time. Show thread; never blocks.
  void Write(const OplRegisterWrite& w);

  // Fills the device's next `count` samples; `now` is the host time it is asked at. Device
  // thread.
  void Fill(int16_t* out, int count, std::chrono::steady_clock::time_point now);

  // The synthesizer rests and no write waits for it: the device may stop asking. Any thread.
  bool idle() const { return idle_.load() && writes_.empty(); }

  int sample_rate() const { return synth_.sample_rate(); }

 private:
  // Show thread only: writes the ring had no room for, sent first at the next Write().
  std::vector<OplRegisterWrite> overflow_;
  SpscRing<OplRegisterWrite, 1 << 14> writes_;

  // Device thread only (and Start, before it runs):
  RestingSynth synth_;
  std::chrono::steady_clock::time_point epoch_;
  bool locked_ = false;  // the device's samples are on the time line
  std::vector<int16_t> buffer_;

  std::atomic<bool> idle_{false};
};

}  // namespace osb
