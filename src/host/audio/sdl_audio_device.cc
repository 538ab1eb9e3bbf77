#include <SDL.h>

#include <utility>

#include "host/audio/audio_device.h"

namespace osb {

namespace {

class SdlDevice final : public AudioDevice {
 public:
  ~SdlDevice() override { Close(); }

  int Open(int rate, bool any_rate, int buffer_samples, Source source,
           std::string& error) override {
    source_ = std::move(source);
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = static_cast<Uint16>(buffer_samples);
    want.callback = &SdlDevice::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // Opened paused: the callback does not run before Play(). SDL converts whatever the device
    // wants into the format asked for, and into the rate unless any rate will do.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                  any_rate ? SDL_AUDIO_ALLOW_FREQUENCY_CHANGE : 0);
    if (device_ == 0) {
      error = SDL_GetError();
      return 0;
    }
    return have.freq;
  }
  void Play() override { SDL_PauseAudioDevice(device_, 0); }
  void Pause() override { SDL_PauseAudioDevice(device_, 1); }
  void Close() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);  // waits for the device's thread
    device_ = 0;
  }

 private:
  static void Callback(void* self, Uint8* stream, int bytes) {
    static_cast<SdlDevice*>(self)->source_(reinterpret_cast<int16_t*>(stream),
                                           bytes / static_cast<int>(sizeof(int16_t)));
  }

  SDL_AudioDeviceID device_ = 0;
  Source source_;
};

}  // namespace

std::unique_ptr<AudioDevice> SdlAudioDevice() { return std::make_unique<SdlDevice>(); }

}  // namespace osb
