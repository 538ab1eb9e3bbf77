#include <utility>

#include "host/audio/audio_device.h"
#include "host/audio/sdl_library.h"

namespace osb {

namespace {

class SdlDevice final : public AudioDevice {
 public:
  ~SdlDevice() override { Close(); }

  int Open(int rate, bool any_rate, int buffer_samples, Source source,
           std::string& error) override {
    source_ = std::move(source);
    sdl_ = SdlAudio(error);
    if (!sdl_) return 0;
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
    device_ = sdl_->OpenAudioDevice(nullptr, 0, &want, &have,
                                    any_rate ? SDL_AUDIO_ALLOW_FREQUENCY_CHANGE : 0);
    if (device_ == 0) {
      error = sdl_->GetError();
      return 0;
    }
    return have.freq;
  }
  void Play() override { sdl_->PauseAudioDevice(device_, 0); }
  void Pause() override { sdl_->PauseAudioDevice(device_, 1); }
  void Close() override {
    if (device_ != 0) sdl_->CloseAudioDevice(device_);  // waits for the device's thread
    device_ = 0;
  }

 private:
  static void Callback(void* self, Uint8* stream, int bytes) {
    static_cast<SdlDevice*>(self)->source_(reinterpret_cast<int16_t*>(stream),
                                           bytes / static_cast<int>(sizeof(int16_t)));
  }

  const SdlAudioCalls* sdl_ = nullptr;
  SDL_AudioDeviceID device_ = 0;
  Source source_;
};

}  // namespace

std::unique_ptr<AudioDevice> SdlAudioDevice() { return std::make_unique<SdlDevice>(); }

}  // namespace osb
