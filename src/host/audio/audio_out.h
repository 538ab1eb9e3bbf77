// The synthesizer's sound (audio_stream.h) on an audio device (audio_device.h: SDL's default
// output in the hosts), which is closed while the synthesizer rests: a paused SDL device still
// runs its thread at every buffer, and keeps the sound server's stream going.
//
// Write() is called on the show thread and never waits on the device. The device is closed
// and opened again (at the same rate) from the host's own thread by Tend(); a write made
// while it is closed calls `wake` (once per rest) so that the host's thread tends it at once.
// If it cannot be opened again, that is said on standard error and the rest is silent. The
// window and the terminal hosts both play through it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/audio/audio_device.h"
#include "host/audio/audio_stream.h"
#include "platform/host_clock.h"
#include "platform/opl_write.h"

namespace osb {

class AudioOut {
 public:
  static constexpr int kPreferredRate = 48'000;
  // 20 ms at 48 kHz: the device's thread wakes 50 times a second. It must stay below the
  // synthesizer's lead over the device (AudioStream::kLatencyUs), or writes come too late.
  static constexpr int kBufferSamples = 960;
  // What a PulseAudio stream buffers (as PULSE_LATENCY_MSEC; a value the user set wins). SDL
  // asks for one as long as its own buffer, and the server then asks for a quarter of it at a
  // time: hundreds of wake-ups a second, of the audio thread and of the server. This one has
  // the server ask for 20 ms at a time, one device buffer, and keeps a register write heard
  // under 100 ms after its time (the 25 ms lead, 60 ms queued in the server, up to 20 ms in
  // the sink).
  static constexpr char kPulseLatencyMs[] = "80";

  // Opens SDL's default output device (the audio subsystem must be initialised), paused, and
  // an `emulator` synthesizer at the device's rate. nullptr with `error` set when that fails.
  static std::unique_ptr<AudioOut> Open(std::string_view emulator, std::function<void()> wake,
                                        std::string& error);
  // The same on `device`.
  static std::unique_ptr<AudioOut> Open(std::unique_ptr<AudioDevice> device,
                                        std::string_view emulator, std::function<void()> wake,
                                        std::string& error);
  ~AudioOut();
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  // Starts the device; emulated time 0 is host time `epoch` on `clock`, which the device's
  // buffers are timed by from then on (it must outlive this).
  void Start(const HostClock& clock, HostClock::time_point epoch);
  // A register write, stamped in emulated time. Show thread.
  void Write(const OplRegisterWrite& w);
  // Closes the device while the synthesizer rests, opens it again when writes come. Host's
  // thread.
  void Tend();
  // Around a stop of the process (with Machine::Suspend and Resume): the device is paused, so
  // its samples take up where they left off, and the time line moves on by the time `stopped`
  // the machine was held. Host's thread.
  void Suspend();
  void Resume(HostClock::duration stopped);

  int sample_rate() const { return stream_->sample_rate(); }

 private:
  AudioOut() = default;
  // The device asks for a buffer. The device's thread.
  void Fill(int16_t* samples, int count);
  // Opens the device, paused, at `rate` (or any, the first time); false (and `error`) when it
  // cannot.
  bool OpenDevice(bool any_rate, std::string& error);

  std::unique_ptr<AudioDevice> device_;
  bool open_ = false;          // device_ is open
  int rate_ = kPreferredRate;  // the rate the device was first opened at
  bool lost_ = false;          // could not be opened again: silent from then on
  const HostClock* clock_ = &SteadyHostClock();
  std::unique_ptr<AudioStream> stream_;
  std::function<void()> wake_;
  std::atomic<bool> resting_{true};     // not playing: before Start(), or closed for a rest
  std::atomic<bool> woken_{false};      // `wake` was called during this rest
  std::atomic<bool> rest_told_{false};  // the device's thread called `wake` for this rest
};

}  // namespace osb
