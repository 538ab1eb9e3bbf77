#include "host/desktop/audio_out.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace osb {

namespace {

constexpr int64_t kMicrosPerSecond = 1'000'000;
constexpr int kQuietLevel = 16;

// The first synthesizer time whose sample index is `sample` (the inverse of SampleIndex).
int64_t TimeOfSample(int64_t sample, int rate) {
  return (sample * kMicrosPerSecond + rate - 1) / rate;
}

}  // namespace

std::unique_ptr<AudioOut> AudioOut::Open(std::string_view emulator, std::string& error) {
  std::unique_ptr<AudioOut> audio(new AudioOut());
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
  audio->rate_ = have.freq;
  audio->quiet_limit_ = have.freq / 2;
  audio->synth_ = OplSynth::Create(emulator, have.freq);
  if (!audio->synth_) {
    error = "the synthesizer \"" + std::string(emulator) + "\" cannot run at " +
            std::to_string(have.freq) + " Hz";
    return nullptr;
  }
  return audio;
}

AudioOut::~AudioOut() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
}

void AudioOut::Start(std::chrono::steady_clock::time_point epoch) {
  {
    std::lock_guard lock(mutex_);
    epoch_ = epoch;
  }
  SDL_PauseAudioDevice(device_, 0);
}

void AudioOut::Write(const OplRegisterWrite& w) {
  std::lock_guard lock(mutex_);
  if (!running_) {
    held_.push_back(w);
    return;
  }
  const OplRegisterWrite shifted{w.time_us - offset_us_, w.reg, w.value};
  synth_->Write(shifted);
  last_write_us_ = std::max(last_write_us_, shifted.time_us);
}

void AudioOut::Callback(void* self, Uint8* stream, int bytes) {
  static_cast<AudioOut*>(self)->Fill(reinterpret_cast<int16_t*>(stream),
                                     bytes / static_cast<int>(sizeof(int16_t)));
}

void AudioOut::Fill(int16_t* out, int count) {
  std::lock_guard lock(mutex_);
  if (!running_) {
    if (held_.empty()) {
      std::memset(out, 0, sizeof(int16_t) * count);
      return;
    }
    // Lock the synthesizer's next sample to the emulated time this buffer starts at.
    const auto now = std::chrono::steady_clock::now();
    const int64_t start_us =
        std::chrono::duration_cast<std::chrono::microseconds>(now - epoch_).count() - kLatencyUs;
    // Kept to a whole number of samples, so that every write lands on the very sample an
    // emulated-time render gives it, only shifted.
    const int64_t grid = kMicrosPerSecond / std::gcd(kMicrosPerSecond, int64_t{rate_});
    const int64_t offset = start_us - TimeOfSample(synth_->SamplesRendered(), rate_);
    offset_us_ = (offset >= 0 ? offset : offset - grid + 1) / grid * grid;
    running_ = true;
    quiet_run_ = 0;
    for (const OplRegisterWrite& w : held_) {
      const OplRegisterWrite shifted{w.time_us - offset_us_, w.reg, w.value};
      synth_->Write(shifted);
      last_write_us_ = std::max(last_write_us_, shifted.time_us);
    }
    held_.clear();
  }
  buffer_.clear();
  const int64_t until = synth_->SamplesRendered() + count;
  synth_->RenderUntil(TimeOfSample(until, rate_), buffer_);
  buffer_.resize(count, 0);
  std::copy(buffer_.begin(), buffer_.end(), out);

  // The chip never falls to exact zero once its notes have been keyed off: a faint residue of
  // the released operators stays. Below about -66 dBFS it counts as silence.
  const bool quiet = std::all_of(buffer_.begin(), buffer_.end(),
                                 [](int16_t s) { return s >= -kQuietLevel && s <= kQuietLevel; });
  quiet_run_ = quiet ? quiet_run_ + count : 0;
  if (quiet_run_ >= quiet_limit_ && last_write_us_ < TimeOfSample(until, rate_)) {
    // Rest until the next write, fading the residue out so that stopping makes no click.
    for (int i = 0; i < count; ++i) out[i] = static_cast<int16_t>(out[i] * (count - i) / count);
    running_ = false;
  }
}

}  // namespace osb
