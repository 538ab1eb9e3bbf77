/*
 * Looks up SDL's audio functions at run time with dlopen and dlsym, and hands out one shared table
 * of them. The first SdlAudio() call does the work; its result is kept even when it is a failure,
 * so a failed load is not tried again.
 */
#include "host/audio/sdl_library.h"

#include <dlfcn.h>

namespace osb {

namespace {

// SDL2's soname, the same for every 2.x release (and for sdl2-compat over SDL3).
constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

struct Loaded {
  SdlAudioCalls calls{};
  bool ok = false;
  std::string error;
};

template <typename Call>
bool Resolve(void* library, const char* name, Call& call, std::string& error) {
  call = reinterpret_cast<Call>(dlsym(library, name));
  // Read straight after the lookup, since dlerror() reports the latest failure.
  if (!call) error = dlerror();
  return call != nullptr;
}

Loaded Load() {
  Loaded loaded;
  // Never closed: SDL's threads and atexit work outlive any one host.
  void* library = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    loaded.error = dlerror();
    return loaded;
  }
  SdlAudioCalls& c = loaded.calls;
  std::string& e = loaded.error;
  // The chain stops at the first name not found, so `e` holds that one's message.
  loaded.ok = Resolve(library, "SDL_SetHint", c.SetHint, e) &&
              Resolve(library, "SDL_InitSubSystem", c.InitSubSystem, e) &&
              Resolve(library, "SDL_QuitSubSystem", c.QuitSubSystem, e) &&
              Resolve(library, "SDL_GetError", c.GetError, e) &&
              Resolve(library, "SDL_OpenAudioDevice", c.OpenAudioDevice, e) &&
              Resolve(library, "SDL_PauseAudioDevice", c.PauseAudioDevice, e) &&
              Resolve(library, "SDL_CloseAudioDevice", c.CloseAudioDevice, e);
  return loaded;
}

}  // namespace

const SdlAudioCalls* SdlAudio(std::string& error) {
  static const Loaded loaded = Load();
  if (!loaded.ok) {
    error = loaded.error;
    return nullptr;
  }
  return &loaded.calls;
}

}  // namespace osb
