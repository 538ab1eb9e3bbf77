// Key scripts: key presses at emulated times, written as text for scripted runs.
//
//   script  := item { sep item }      sep: blanks or commas
//   item    := TIME ":" KEY           TIME in seconds, decimals allowed (1, 0.5, 12.25)
//   KEY     := [ "shift+" | "ctrl+" | "alt+" ] NAME
//   NAME    := a printable character (a, A, 7, ;, ",", ...) | space | enter | esc | tab |
//              backspace | up | down | left | right | home | end | pgup | pgdn | ins | del |
//              f1 .. f12 | shift | ctrl | alt | numlock | capslock
//
// Each item becomes a press at TIME and a release 50 ms later, as a PC keyboard and its BIOS
// would report them: set-1 scan codes, the US-layout character (Shift for upper case and the
// symbols above the digits, Ctrl+letter 1..26, Alt+key character 0 with the scan code), grey
// keys and F-keys as extended keys. A printable character that needs Shift (A, !) implies it.
// `numlock` and `capslock` toggle their lock, and the new state rides on every later event.
// Names other than single characters are case-insensitive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_event.h"

namespace osb {

struct ScriptedKey {
  int64_t at_us = 0;
  KeyEvent event;
};

inline constexpr int64_t kScriptedReleaseAfterUs = 50'000;

// Parses `script` into its events, sorted by time (items at the same time keep their order).
// On a bad item returns false and sets `error` to a message that quotes the item.
bool ParseKeyScript(std::string_view script, std::vector<ScriptedKey>& events, std::string& error);

// Seconds with optional decimals ("12", "0.25") to microseconds, truncating below 1 us.
// False for anything else: empty, signs, exponents, or more than a day.
bool ParseScriptSeconds(std::string_view text, int64_t& us);

}  // namespace osb
