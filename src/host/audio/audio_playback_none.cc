// A build without SDL2: no sound device to play on.
#include <ostream>

#include "host/audio/audio_playback.h"

namespace osb {

// Defined so that the unique_ptr member can be destroyed in this file; `out_` stays null
// throughout.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
};

// `wake` goes unnamed and is never called, as there is no device to tend.
AudioPlayback::AudioPlayback(const std::string& emulator, std::function<void()>,
                             std::ostream& err) {
  if (emulator == OplSynth::kNone) return;
  err << "osb-advert: no audio device (this build has no sound); running silent\n";
  err.flush();
}

AudioPlayback::~AudioPlayback() = default;
void AudioPlayback::Close() {}
void AudioPlayback::Attach(Machine&) {}
void AudioPlayback::Start(const Machine&) {}
void AudioPlayback::Tend() {}
void AudioPlayback::Suspend() {}
void AudioPlayback::Resume(std::chrono::steady_clock::duration) {}

}  // namespace osb
