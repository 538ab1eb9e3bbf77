// The OPL2 synthesizer on an SDL audio device, with every register write sounding at its
// emulated time stamp plus a fixed latency.
//
// Emulated time t is host time epoch + t (the machine's real-time pacing). The device's
// samples are laid on the same timeline: whenever the synthesizer starts from silence, the
// first sample of the buffer being filled is taken as emulated time (now - epoch - kLatency),
// and from there every sample is 1/rate later. So a write stamped t lands on the sample of
// t + kLatency in host time, whatever the buffer size, and the song's rhythm is the emulated
// clock's. The latency is the head start the show thread has over the device: a write must
// have been made before the buffer holding its sample is filled.
//
// While the chip is silent (before the song, and once its last notes have faded out) the
// synthesizer is not run at all; it is re-locked to the timeline at the next write.
//
// Write() is called on the show thread, the device's callback on SDL's audio thread; the
// synthesizer, which is not thread-safe, is only touched under the lock.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/synth/opl_synth.h"
#include "platform/opl_write.h"

namespace osb {

class AudioOut {
 public:
  static constexpr int64_t kLatencyUs = 30'000;
  static constexpr int kPreferredRate = 48'000;
  static constexpr int kBufferSamples = 512;  // 10.7 ms at 48 kHz

  // Opens the default output device (the audio subsystem must be initialised), paused, and an
  // `emulator` synthesizer at the device's rate. nullptr with `error` set when that fails.
  static std::unique_ptr<AudioOut> Open(std::string_view emulator, std::string& error);
  ~AudioOut();
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  // Starts the device; emulated time 0 is host time `epoch`.
  void Start(std::chrono::steady_clock::time_point epoch);
  // A register write, stamped in emulated time. Show thread.
  void Write(const OplRegisterWrite& w);

  int sample_rate() const { return rate_; }

 private:
  AudioOut() = default;
  static void Callback(void* self, Uint8* stream, int bytes);
  void Fill(int16_t* out, int count);

  SDL_AudioDeviceID device_ = 0;
  int rate_ = kPreferredRate;
  int quiet_limit_ = kPreferredRate / 2;  // quiet samples in a row: the chip is silent

  std::mutex mutex_;
  // Guarded by mutex_:
  std::unique_ptr<OplSynth> synth_;
  std::chrono::steady_clock::time_point epoch_;
  bool running_ = false;                // the synthesizer follows the timeline
  int64_t offset_us_ = 0;               // synthesizer time = emulated time - offset_us_
  int64_t last_write_us_ = 0;           // synthesizer time of the latest write
  int quiet_run_ = 0;                   // quiet samples in a row
  std::vector<OplRegisterWrite> held_;  // writes made while silent, in emulated time
  std::vector<int16_t> buffer_;
};

}  // namespace osb
