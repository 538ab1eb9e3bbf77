// Key scripts: key presses at emulated times, written as text for scripted runs.
//
//   script  := item { sep item }      sep: blanks or commas
//   item    := [ "stars+" ] TIME ":" KEY   TIME in seconds, decimals allowed (1, 0.5, 12.25)
//   KEY     := { "shift+" | "ctrl+" | "alt+" } NAME      each modifier at most once
//   NAME    := a printable character (a, A, 7, ;, ",", ...) | space | enter | return | esc |
//              tab | backspace | up | down | left | right | home | end | pgup | pgdn | ins |
//              del | f1 .. f12 | shift | ctrl | alt | numlock | capslock
//
// Each item becomes a press of the PC key it names at TIME, with the modifiers held, and its
// release 50 ms later; the machine turns the press into what the BIOS buffers (pc_keyboard.h:
// Alt+digit 00 78..81, Alt+letter 00 and the scan code, Ctrl+letter 1..26, ...). A printable
// character is the US key that types it, so one that needs Shift (A, !) implies Shift. The
// cursor names are the grey keys. `shift`, `ctrl` and `alt` alone are held while down;
// `numlock` and `capslock` press the lock keys, which toggle the machine's locks.
// Names other than single characters are case-insensitive.
//
// TIME counts from power-on; after "stars+" it counts from the moment the star field's screen
// appears (the 640x480 screen of the logo and the stars), wherever the run has got by then, so
// "stars+10:esc" renders the whole show with ten seconds of stars whatever came before.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_event.h"

namespace osb {

struct ScriptedKey {
  int64_t at_us = 0;         // from power-on, or from the star field's screen
  bool after_stars = false;  // at_us counts from the star field's screen
  KeyEvent event;
  std::string item;  // the script's item, as typed ("stars+10:esc"), for messages
};

inline constexpr int64_t kScriptedReleaseAfterUs = 50'000;

// Parses `script` into its events, sorted by time (items at the same time keep their order;
// those after the star field's screen come after all others).
// On a bad item returns false and sets `error` to a message that quotes the item.
bool ParseKeyScript(std::string_view script, std::vector<ScriptedKey>& events, std::string& error);

// Seconds with optional decimals ("12", "0.25") to microseconds, truncating below 1 us.
// False for anything else: empty, signs, exponents, or longer than the longest render
// (kMaxCaptureSeconds, capture_options.h).
bool ParseScriptSeconds(std::string_view text, int64_t& us);

}  // namespace osb
