// The synthesizer's sound (audio_stream.h) on the SDL audio device, which is paused while the
// synthesizer rests.
//
// Write() is called on the show thread and never waits on the device. The device is paused
// and resumed from the host's own thread by Tend(); a write made while it is paused calls
// `wake` (once per pause) so that the host's thread tends it at once. The window and the
// terminal hosts both play through it.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/audio/audio_stream.h"
#include "platform/opl_write.h"

namespace osb {

class AudioOut {
 public:
  static constexpr int kPreferredRate = 48'000;
  static constexpr int kBufferSamples = 512;  // 10.7 ms at 48 kHz

  // Opens the default output device (the audio subsystem must be initialised), paused, and an
  // `emulator` synthesizer at the device's rate. nullptr with `error` set when that fails.
  static std::unique_ptr<AudioOut> Open(std::string_view emulator, std::function<void()> wake,
                                        std::string& error);
  ~AudioOut();
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  // Starts the device; emulated time 0 is host time `epoch`.
  void Start(std::chrono::steady_clock::time_point epoch);
  // A register write, stamped in emulated time. Show thread.
  void Write(const OplRegisterWrite& w);
  // Pauses the device while the synthesizer rests, resumes it when writes come. Host's
  // thread.
  void Tend();

  int sample_rate() const { return stream_->sample_rate(); }

 private:
  AudioOut() = default;
  static void Callback(void* self, Uint8* stream, int bytes);

  SDL_AudioDeviceID device_ = 0;
  std::unique_ptr<AudioStream> stream_;
  std::function<void()> wake_;
  std::atomic<bool> paused_{true};
  std::atomic<bool> woken_{false};  // `wake` was called during this pause
};

}  // namespace osb
