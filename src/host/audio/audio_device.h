// The sound device the audio plays on: mono signed 16-bit samples, asked for in buffers on a
// thread of the device's own. SDL's default output device in the hosts (SdlAudioDevice); a
// test can stand in for the hardware with one whose buffers it asks for itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace osb {

class AudioDevice {
 public:
  // Fills the device's next `count` samples. The device's thread.
  using Source = std::function<void(int16_t* samples, int count)>;

  virtual ~AudioDevice() = default;

  // Opens the device, paused, in buffers of `buffer_samples`: at `rate` Hz exactly, or with
  // `any_rate` at the rate the device prefers. The rate it plays at, or 0 with `error` set.
  virtual int Open(int rate, bool any_rate, int buffer_samples, Source source,
                   std::string& error) = 0;
  // Starts or pauses the device: once Pause() returns, no buffer is asked for.
  virtual void Play() = 0;
  virtual void Pause() = 0;
  // Closes it, waiting for a buffer being filled: none is asked for after it returns.
  virtual void Close() = 0;
};

// SDL's default output device (the audio subsystem must be initialised).
std::unique_ptr<AudioDevice> SdlAudioDevice();

}  // namespace osb
