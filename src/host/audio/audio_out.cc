#include "host/audio/audio_out.h"

#include <cstdlib>
#include <iostream>
#include <utility>

namespace osb {

std::unique_ptr<AudioOut> AudioOut::Open(std::string_view emulator, std::function<void()> wake,
                                         std::string& error) {
  // Read by the PulseAudio client library when SDL connects the stream (also on PipeWire's
  // PulseAudio server); other drivers ignore it.
  setenv("PULSE_LATENCY_MSEC", kPulseLatencyMs, 0);
  return Open(SdlAudioDevice(), emulator, std::move(wake), error);
}

std::unique_ptr<AudioOut> AudioOut::Open(std::unique_ptr<AudioDevice> device,
                                         std::string_view emulator, std::function<void()> wake,
                                         std::string& error) {
  std::unique_ptr<AudioOut> audio(new AudioOut());
  audio->device_ = std::move(device);
  audio->wake_ = std::move(wake);
  static_assert(int64_t{kBufferSamples} * 1'000'000 / kPreferredRate < AudioStream::kLatencyUs);
  if (!audio->OpenDevice(true, error)) return nullptr;
  std::unique_ptr<OplSynth> synth = OplSynth::Create(emulator, audio->rate_);
  if (!synth) {
    error = "the synthesizer \"" + std::string(emulator) + "\" cannot run at " +
            std::to_string(audio->rate_) + " Hz";
    return nullptr;
  }
  audio->stream_ = std::make_unique<AudioStream>(std::move(synth));
  return audio;
}

bool AudioOut::OpenDevice(bool any_rate, std::string& error) {
  const int rate = device_->Open(
      rate_, any_rate, kBufferSamples,
      [this](int16_t* samples, int count) { Fill(samples, count); }, error);
  if (rate == 0) return false;
  rate_ = rate;
  open_ = true;
  return true;
}

AudioOut::~AudioOut() {
  if (open_) device_->Close();
}

void AudioOut::Start(const HostClock& clock, HostClock::time_point epoch) {
  clock_ = &clock;
  stream_->Start(epoch);
  resting_.store(false);
  device_->Play();
}

void AudioOut::Write(const OplRegisterWrite& w) {
  stream_->Write(w);
  // Seen together with Tend()'s rest: either Tend() sees this write, or this sees the rest.
  if (resting_.load() && !woken_.exchange(true)) wake_();
}

void AudioOut::Suspend() {
  if (open_) device_->Pause();  // no Fill() runs after it returns
}

void AudioOut::Resume(HostClock::duration stopped) {
  stream_->Shift(stopped);
  if (open_ && !resting_.load()) device_->Play();
}

void AudioOut::Tend() {
  if (lost_) return;
  if (!resting_.load()) {
    if (!stream_->idle()) return;
    device_->Close();  // waits for the device's thread: no Fill() runs after it
    open_ = false;
    woken_.store(false);
    resting_.store(true);
  }
  if (stream_->idle()) return;
  // The same rate as the synthesizer's; the device converts if it now wants another.
  std::string error;
  if (!OpenDevice(false, error)) {
    std::cerr << "osb-advert: the audio device went away (" << error << "); running silent\n";
    lost_ = true;
    return;
  }
  resting_.store(false);
  device_->Play();
}

void AudioOut::Fill(int16_t* samples, int count) {
  stream_->Fill(samples, count, clock_->Now());
  // The host's thread closes the device once the synthesizer rests; nothing else may wake it
  // then (the window's and the terminal's frames do not), so it is told, once a rest.
  if (stream_->idle()) {
    if (!rest_told_.exchange(true)) wake_();
  } else {
    rest_told_.store(false);
  }
}

}  // namespace osb
