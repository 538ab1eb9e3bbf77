/*
 * Passes a host's calls on to the sound output opened in the constructor. While that output is
 * null (sound off, failed to open, or closed) they do nothing, so hosts need no check.
 */
#include "host/audio/audio_playback.h"

#include <ostream>

#include "host/audio/quiet_stderr.h"
#include "host/audio/sound_output.h"

namespace osb {

AudioPlayback::AudioPlayback(const std::string& emulator, std::function<void()> wake,
                             std::ostream& err) {
  if (emulator == OplSynth::kNone) return;
  std::string error;
  {
    // Lives only in this block: a report to standard error would be lost before it ends.
    QuietStderr quiet;
    out_ = OpenSoundOutput(emulator, std::move(wake), error);
  }
  if (!out_) err << "osb-advert: no audio device (" << error << "); running silent\n";
  err.flush();
}

AudioPlayback::~AudioPlayback() { Close(); }

void AudioPlayback::Close() { out_.reset(); }

void AudioPlayback::Attach(Machine& machine) {
  // The subscriber does not test `out_` again, so no write may come after Close().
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
