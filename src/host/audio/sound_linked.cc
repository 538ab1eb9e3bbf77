/*
 * Opens the sound inside the program itself. SDL's calls are loaded, its audio subsystem started,
 * and then AudioOut opened on it; LinkedSound holds both and forwards the host's calls.
 */
#include <SDL.h>

#include <utility>

#include "host/audio/audio_out.h"
#include "host/audio/sdl_library.h"
#include "host/audio/sound_output.h"

namespace osb {

namespace {

class LinkedSound final : public SoundOutput {
 public:
  LinkedSound(const SdlAudioCalls& sdl, std::unique_ptr<AudioOut> out)
      : sdl_(sdl), out_(std::move(out)) {}
  ~LinkedSound() override {
    // Members are destroyed after this body, so without the reset the device would be closed after
    // its subsystem had stopped.
    out_.reset();
    sdl_.QuitSubSystem(SDL_INIT_AUDIO);
  }
  void Start(const HostClock& clock, HostClock::time_point epoch) override {
    out_->Start(clock, epoch);
  }
  void Write(const OplRegisterWrite& w) override { out_->Write(w); }
  void Tend() override { out_->Tend(); }
  void Suspend() override { out_->Suspend(); }
  void Resume(HostClock::duration stopped) override { out_->Resume(stopped); }

 private:
  const SdlAudioCalls& sdl_;
  std::unique_ptr<AudioOut> out_;
};

}  // namespace

std::unique_ptr<SoundOutput> OpenSoundOutput(std::string_view emulator, std::function<void()> wake,
                                             std::string& error) {
  // No SDL library is said as a missing device is.
  const SdlAudioCalls* sdl = SdlAudio(error);
  if (!sdl) return nullptr;
  // Set before SDL starts, so that it leaves SIGINT and SIGTERM to the host.
  sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (sdl->InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = sdl->GetError();
    return nullptr;
  }
  std::unique_ptr<AudioOut> out = AudioOut::Open(emulator, std::move(wake), error);
  if (!out) {
    // Balances InitSubSystem, since no LinkedSound exists yet to do it.
    sdl->QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  return std::make_unique<LinkedSound>(*sdl, std::move(out));
}

}  // namespace osb
