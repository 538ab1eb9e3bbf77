// Host keys as the PC's keyboard and BIOS would report them: SDL key events and text input
// turned into KeyEvents with PC scan codes (set 1) and the character DOS gives.
//
// The scan code comes from the physical key (SDL_Scancode); the character of a key that types
// one comes from SDL's text input, so that it follows the user's layout. SDL sends that text
// right after the key-down, so a typing key waits for it: the next text input completes it;
// the next key event or Flush() sends it with the character the key gives on a US layout.
//
//   Enter 13, Esc 27, Backspace 8, Tab 9, space 32     ordinary keys
//   Ctrl+letter 1-26 (Ctrl+[ \ ] 27-29, Ctrl+Enter 10)  ordinary keys
//   arrows, F1-F12, Home End PgUp PgDn Ins Del          extended: 0, then the scan code
//   Alt+letter, Alt+digit (0x78-0x83), Shift+Tab        extended, as the BIOS gives them
//   Shift, Ctrl, Alt, Caps/Num/Scroll Lock              presses that only WaitKey sees
//
// Repeats are presses, as the PC's typematic repeat makes them. Releases are passed on too.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/key_event.h"

namespace osb {

class KeyTranslator {
 public:
  // `lock_state`: SDL_GetModState() at the time, for Num Lock and Caps Lock.
  void KeyDown(const SDL_Keysym& key, SDL_Keymod lock_state);
  void KeyUp(const SDL_Keysym& key, SDL_Keymod lock_state);
  void Text(std::string_view utf8);
  // Sends a key still waiting for its text.
  void Flush();
  bool waiting() const { return waiting_.has_value(); }

  // The events ready for Machine::PostKey, oldest first; the list is emptied.
  std::vector<KeyEvent> Take();

  // Alt+Enter: the host's full-screen toggle, never passed to the show.
  static bool IsFullScreenToggle(const SDL_Keysym& key);

 private:
  std::optional<KeyEvent> waiting_;
  uint8_t fallback_ = 0;  // the waiting key's character on a US layout, 0 for none
  std::vector<KeyEvent> ready_;
};

// The CP437 code for a Unicode code point, if the code page has one (control codes excluded).
std::optional<uint8_t> UnicodeToCp437(char32_t c);

}  // namespace osb
