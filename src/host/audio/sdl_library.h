// SDL2's audio calls, taken from the SDL2 library the first time a host asks for them: a run
// that plays nothing (a telnet caller, a door, the terminal with --opl off) loads neither SDL
// nor the sound servers' libraries behind it. A host that links SDL itself (the window) gets
// the same library back.
#pragma once

#include <SDL.h>

#include <string>

namespace osb {

struct SdlAudioCalls {
  decltype(&SDL_SetHint) SetHint;
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_QuitSubSystem) QuitSubSystem;
  decltype(&SDL_GetError) GetError;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
};

// The calls, loaded once for the process and kept; null when the library or one of its calls
// cannot be found, with `error` saying why (the loader's own words).
const SdlAudioCalls* SdlAudio(std::string& error);

}  // namespace osb
