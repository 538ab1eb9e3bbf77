// The sound module's entry: what the light program calls once it has loaded
// osb-advert-sound.so (sound_output.h).
#include "host/audio/sound_output.h"

extern "C" __attribute__((visibility("default"))) osb::SoundOutput* osb_open_sound_output(
    const char* emulator, std::function<void()>* wake, std::string* error) {
  return osb::OpenSoundOutput(emulator, std::move(*wake), *error).release();
}
