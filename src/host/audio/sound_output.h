// The synthesizer on the sound device, as AudioPlayback drives it (AudioOut behind an interface),
// and the one way to open it. OpenSoundOutput has two definitions: sound_linked.cc's, in this
// library, opens AudioOut in the program itself (every program and test that links SDL's and
// AdPlug's users anyway); the light program's (src/app/sound_module.cc) loads the sound module,
// osb-advert-sound.so, that carries AudioOut, the synthesizer and AdPlug, so a run that plays
// nothing (a telnet caller, a door, --opl off) loads none of them. The light program's object
// comes before this library on its link line, so sound_linked.o is never taken there.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host_clock.h"
#include "platform/opl_write.h"

namespace osb {

class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  // AudioOut's Start, Write, Tend, Suspend and Resume (audio_out.h).
  virtual void Start(const HostClock& clock, HostClock::time_point epoch) = 0;
  virtual void Write(const OplRegisterWrite& w) = 0;
  virtual void Tend() = 0;
  virtual void Suspend() = 0;
  virtual void Resume(HostClock::duration stopped) = 0;
};

// SDL's audio subsystem started (its probing kept off standard error by the caller) and an
// `emulator` synthesizer on SDL's default output device; null with `error` saying why. The
// subsystem is stopped again when the output is destroyed.
std::unique_ptr<SoundOutput> OpenSoundOutput(std::string_view emulator, std::function<void()> wake,
                                             std::string& error);

}  // namespace osb

// The sound module's one entry (sound_module_entry.cc): OpenSoundOutput's result released to the
// caller, who owns it. Its C name is what the light program looks up.
extern "C" osb::SoundOutput* osb_open_sound_output(const char* emulator,
                                                   std::function<void()>* wake, std::string* error);
