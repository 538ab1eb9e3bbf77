#include "host/audio/audio_out.h"

#include <cstdlib>
#include <iostream>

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
  static_assert(int64_t{kBufferSamples} * 1'000'000 / kPreferredRate < AudioStream::kLatencyUs);
  // Read by the PulseAudio client library when SDL connects the stream (also on PipeWire's
  // PulseAudio server); other drivers ignore it.
  setenv("PULSE_LATENCY_MSEC", kPulseLatencyMs, 0);
  if (!audio->OpenDevice(want, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE, error)) return nullptr;
  std::unique_ptr<OplSynth> synth = OplSynth::Create(emulator, audio->spec_.freq);
  if (!synth) {
    error = "the synthesizer \"" + std::string(emulator) + "\" cannot run at " +
            std::to_string(audio->spec_.freq) + " Hz";
    return nullptr;
  }
  audio->stream_ = std::make_unique<AudioStream>(std::move(synth));
  return audio;
}

bool AudioOut::OpenDevice(const SDL_AudioSpec& want, int allowed_changes, std::string& error) {
  SDL_AudioSpec asked = want;
  asked.callback = &AudioOut::Callback;
  asked.userdata = this;
  SDL_AudioSpec have{};
  // Opened paused: the callback does not run before it is started.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &asked, &have, allowed_changes);
  if (device_ == 0) {
    error = SDL_GetError();
    return false;
  }
  if (spec_.freq == 0) spec_ = have;
  return true;
}

AudioOut::~AudioOut() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
}

void AudioOut::Start(std::chrono::steady_clock::time_point epoch) {
  stream_->Start(epoch);
  resting_.store(false);
  SDL_PauseAudioDevice(device_, 0);
}

void AudioOut::Write(const OplRegisterWrite& w) {
  stream_->Write(w);
  // Seen together with Tend()'s rest: either Tend() sees this write, or this sees the rest.
  if (resting_.load() && !woken_.exchange(true)) wake_();
}

void AudioOut::Suspend() {
  if (device_ != 0) SDL_PauseAudioDevice(device_, 1);  // no Fill() runs after it returns
}

void AudioOut::Resume(std::chrono::steady_clock::duration stopped) {
  stream_->Shift(stopped);
  if (device_ != 0 && !resting_.load()) SDL_PauseAudioDevice(device_, 0);
}

void AudioOut::Tend() {
  if (lost_) return;
  if (!resting_.load()) {
    if (!stream_->idle()) return;
    SDL_CloseAudioDevice(device_);  // waits for the device's thread: no Fill() runs after it
    device_ = 0;
    woken_.store(false);
    resting_.store(true);
  }
  if (stream_->idle()) return;
  // The same rate as the synthesizer's; SDL converts if the device now wants another.
  std::string error;
  if (!OpenDevice(spec_, 0, error)) {
    std::cerr << "osb-advert: the audio device went away (" << error << "); running silent\n";
    lost_ = true;
    return;
  }
  resting_.store(false);
  SDL_PauseAudioDevice(device_, 0);
}

void AudioOut::Callback(void* self, Uint8* stream, int bytes) {
  static_cast<AudioOut*>(self)->stream_->Fill(reinterpret_cast<int16_t*>(stream),
                                              bytes / static_cast<int>(sizeof(int16_t)),
                                              std::chrono::steady_clock::now());
}

}  // namespace osb
