#include "host/audio/audio_playback.h"

#include <SDL.h>

#include <ostream>

#include "host/audio/audio_out.h"
#include "host/audio/quiet_stderr.h"

namespace osb {

AudioPlayback::AudioPlayback(const std::string& emulator, std::function<void()> wake,
                             std::ostream& err) {
  if (emulator == OplSynth::kNone) return;
  std::string error;
  {
    QuietStderr quiet;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      error = SDL_GetError();
    } else {
      sdl_ = true;
      out_ = AudioOut::Open(emulator, std::move(wake), error);
      if (out_) out_->SayTo(err);
    }
  }
  if (!out_) err << "osb-advert: no audio device (" << error << "); running silent\n";
  err.flush();
}

AudioPlayback::~AudioPlayback() { Close(); }

void AudioPlayback::Close() {
  out_.reset();
  if (sdl_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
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
