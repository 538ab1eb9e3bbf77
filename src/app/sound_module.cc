// osb-advert's OpenSoundOutput (host/audio/sound_output.h): the sound module loaded the first
// time a host plays, from the package's private folder (hand_over.h), and kept.
#include <dlfcn.h>

#include "app/hand_over.h"
#include "host/audio/sound_output.h"

namespace osb {

std::unique_ptr<SoundOutput> OpenSoundOutput(std::string_view emulator, std::function<void()> wake,
                                             std::string& error) {
  const std::string module = PackageFile("osb-advert-sound.so");
  void* library = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    error = dlerror();
    return nullptr;
  }
  using Open = decltype(&osb_open_sound_output);
  const auto open = reinterpret_cast<Open>(dlsym(library, "osb_open_sound_output"));
  if (!open) {
    error = dlerror();
    return nullptr;
  }
  const std::string name(emulator);
  return std::unique_ptr<SoundOutput>(open(name.c_str(), &wake, &error));
}

}  // namespace osb
