// Host keys as PC keys: SDL key events and text input turned into KeyEvents for the machine,
// which applies the BIOS's rules (platform/pc_keyboard.h) with its own lock states.
//
// The key comes from the physical key (SDL_Scancode, through a table) with the Shift, Ctrl and
// Alt that SDL reports held. A key that types a character waits for SDL's text input, which
// comes right after the key-down, so that the character follows the user's layout: the next
// text input completes it as a typed character (TypedKey); the next key event or Flush() sends
// it without one, and the machine gives the US character. Ctrl or left Alt with a key sends it
// at once (the BIOS's control and Alt codes). AltGr (right Alt, or SDL's mode key) waits too:
// if text comes, it was a character of the layout's third level, sent without Ctrl and Alt; if
// none comes, it is the US keyboard's right Alt. Text that comes with a key already sent is
// dropped; text with no key at all (an input method's commit) is sent as characters of no key.
//
// The host's Caps Lock is undone on the text (the machine applies its own), and its Num Lock is
// never looked at: the keypad's keys go out as keys. Repeats are presses, as the PC's
// typematic repeat makes them. Releases are passed on too.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/key_event.h"
#include "platform/pc_keyboard.h"

namespace osb {

// The PC key at the place of an SDL (USB) key; kNone for keys the PC does not have.
PcKey PcKeyOf(SDL_Scancode scancode);

class KeyTranslator {
 public:
  // `lock_state`: SDL_GetModState() at the time; only its Caps Lock is used, to undo it.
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
  bool waiting_alt_gr_ = false;
  bool host_caps_lock_ = false;  // the host's Caps Lock when the waiting key went down
  bool drop_text_ = false;       // the last key went out at once: its text is not wanted
  std::vector<KeyEvent> ready_;
};

}  // namespace osb
