// The synthesizer on the sound device for a host that runs in real time, or silence: opening
// the device, and the one line said when there is none, are here for every host.
//
// OplSynth::kNone ("off") opens nothing and says nothing. When no device can be opened (none there,
// or a build without SDL2) the host runs silent after one line on its error stream:
//   osb-advert: no audio device (why); running silent
// SDL's own probing is kept off standard error (quiet_stderr.h): that one line says what
// matters.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "host/synth/opl_synth.h"
#include "platform/machine.h"

namespace osb {

// The emulator the hosts that play in real time use unless told otherwise.
inline constexpr std::string_view kDefaultOpl = OplSynth::kDefaultEmulator;

class SoundOutput;

class AudioPlayback {
 public:
  // `wake` is called from the show thread when the host's thread should Tend() the device.
  AudioPlayback(const std::string& emulator, std::function<void()> wake, std::ostream& err);
  ~AudioPlayback();
  AudioPlayback(const AudioPlayback&) = delete;
  AudioPlayback& operator=(const AudioPlayback&) = delete;

  // The machine's chip writes go to the synthesizer.
  void Attach(Machine& machine);
  // Starts the sound: emulated time 0 is the machine's Epoch(), on its host clock.
  void Start(const Machine& machine);
  // The host's thread, between its waits (AudioOut::Tend).
  void Tend();
  // Around a stop of the process, with Machine::Suspend and Resume.
  void Suspend();
  void Resume(std::chrono::steady_clock::duration stopped);
  // The device closed (the show thread has ended); silent from then on.
  void Close();

 private:
  std::unique_ptr<SoundOutput> out_;
};

}  // namespace osb
