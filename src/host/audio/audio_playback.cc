#include "host/audio/audio_playback.h"

#include <ostream>

#include "host/audio/audio_out.h"
#include "host/audio/quiet_stderr.h"
#include "host/audio/sdl_library.h"

namespace osb {

AudioPlayback::AudioPlayback(const std::string& emulator, std::function<void()> wake,
                             std::ostream& err) {
  if (emulator == OplSynth::kNone) return;
  std::string error;
  {
    QuietStderr quiet;
    // No SDL library is said as a missing device is.
    if (const SdlAudioCalls* sdl = SdlAudio(error)) {
      sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
      if (sdl->InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = sdl->GetError();
      } else {
        sdl_ = true;
        out_ = AudioOut::Open(emulator, std::move(wake), error);
      }
    }
  }
  if (!out_) err << "osb-advert: no audio device (" << error << "); running silent\n";
  err.flush();
}

AudioPlayback::~AudioPlayback() { Close(); }

void AudioPlayback::Close() {
  out_.reset();
  std::string loaded;  // it was, when sdl_ is set
  if (sdl_) SdlAudio(loaded)->QuitSubSystem(SDL_INIT_AUDIO);
  sdl_ = false;
}

void AudioPlayback::Attach(Machine& machine) {
  if (out_) machine.SubscribeOpl([this](const OplRegisterWrite& w) { out_->Write(w); });
}

void AudioPlayback::Start(const Machine& machine) {
  if (out_) out_->Start(machine.host_clock(), machine.Epoch());
}

void AudioPlayback::Tend() {
  if (out_) out_->Tend();
}

void AudioPlayback::Suspend() {
  if (out_) out_->Suspend();
}

void AudioPlayback::Resume(std::chrono::steady_clock::duration stopped) {
  if (out_) out_->Resume(stopped);
}

}  // namespace osb
