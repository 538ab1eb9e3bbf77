#include "host/audio/audio_out.h"

namespace osb {

std::unique_ptr<AudioOut> AudioOut::Open(std::string_view emulator, std::function<void()> wake,
                                         std::string& error) {
  std::unique_ptr<AudioOut> audio(new AudioOut());
  audio->wake_ = std::move(wake);
  SDL_AudioSpec want{};
  want.freq = kPreferredRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kBufferSamples;
  want.callback = &AudioOut::Callback;
  want.userdata = audio.get();
  SDL_AudioSpec have{};
  // Opened paused: the callback does not run before Start().
  audio->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (audio->device_ == 0) {
    error = SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<OplSynth> synth = OplSynth::Create(emulator, have.freq);
  if (!synth) {
    error = "the synthesizer \"" + std::string(emulator) + "\" cannot run at " +
            std::to_string(have.freq) + " Hz";
    return nullptr;
  }
  audio->stream_ = std::make_unique<AudioStream>(std::move(synth));
  return audio;
}

AudioOut::~AudioOut() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
}

void AudioOut::Start(std::chrono::steady_clock::time_point epoch) {
  stream_->Start(epoch);
  paused_.store(false);
  SDL_PauseAudioDevice(device_, 0);
}

void AudioOut::Write(const OplRegisterWrite& w) {
  stream_->Write(w);
  // Seen together with Tend()'s pause: either Tend() sees this write, or this sees the pause.
  if (paused_.load() && !woken_.exchange(true)) wake_();
}

void AudioOut::Tend() {
  if (!paused_.load()) {
    if (!stream_->idle()) return;
    SDL_PauseAudioDevice(device_, 1);
    woken_.store(false);
    paused_.store(true);
  }
  if (!stream_->idle()) {
    paused_.store(false);
    SDL_PauseAudioDevice(device_, 0);
  }
}

void AudioOut::Callback(void* self, Uint8* stream, int bytes) {
  static_cast<AudioOut*>(self)->stream_->Fill(reinterpret_cast<int16_t*>(stream),
                                              bytes / static_cast<int>(sizeof(int16_t)),
                                              std::chrono::steady_clock::now());
}

}  // namespace osb
