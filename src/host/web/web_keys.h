// The browser's keys as PC keys: KeyboardEvent.code names the physical key (the same place
// whatever the layout), and KeyboardEvent.key the character the layout typed with it. The
// machine's keyboard model does the rest, as for every host.
#pragma once

#include <optional>
#include <string_view>

#include "platform/key_event.h"

namespace osb {

// The PC key at the place a KeyboardEvent.code names; kNone for a code with no PC key.
PcKey PcKeyOfCode(std::string_view code);

// The event for a browser key: `key` is KeyboardEvent.key (UTF-8), `alt_gr` whether AltGraph
// is held, `host_caps_lock` the browser's Caps Lock state (undone, so that only the machine's
// own Caps Lock turns a case).
// nullopt when the code names no PC key.
std::optional<KeyEvent> WebKeyEvent(std::string_view code, std::string_view key, bool pressed,
                                    KeyModifiers mods, bool alt_gr, bool host_caps_lock);

}  // namespace osb
