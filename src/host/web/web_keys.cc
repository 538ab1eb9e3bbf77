/*
 * Turns a browser key event into the machine's key event in two steps. The physical key is looked
 * up by its code string in a table; then, for a press that types text, the key string is reduced
 * to one code page 437 character and attached to the event. A code outside the table yields no
 * event, while a key string that cannot be converted still yields the event, without that
 * character. Nothing is remembered between calls, so modifiers and lock state must come in with
 * every event.
 */
#include "host/web/web_keys.h"

#include <utility>

#include "platform/cp437.h"

namespace osb {

namespace {

// KeyboardEvent.code values (the UI Events code list) and the PC keys at their places.
constexpr std::pair<std::string_view, PcKey> kCodeToPc[] = {
    {"Escape", PcKey::kEsc},
    {"Digit1", PcKey::k1},
    {"Digit2", PcKey::k2},
    {"Digit3", PcKey::k3},
    {"Digit4", PcKey::k4},
    {"Digit5", PcKey::k5},
    {"Digit6", PcKey::k6},
    {"Digit7", PcKey::k7},
    {"Digit8", PcKey::k8},
    {"Digit9", PcKey::k9},
    {"Digit0", PcKey::k0},
    {"Minus", PcKey::kMinus},
    {"Equal", PcKey::kEquals},
    {"Backspace", PcKey::kBackspace},
    {"Tab", PcKey::kTab},
    {"KeyQ", PcKey::kQ},
    {"KeyW", PcKey::kW},
    {"KeyE", PcKey::kE},
    {"KeyR", PcKey::kR},
    {"KeyT", PcKey::kT},
    {"KeyY", PcKey::kY},
    {"KeyU", PcKey::kU},
    {"KeyI", PcKey::kI},
    {"KeyO", PcKey::kO},
    {"KeyP", PcKey::kP},
    {"BracketLeft", PcKey::kLeftBracket},
    {"BracketRight", PcKey::kRightBracket},
    {"Enter", PcKey::kEnter},
    {"ControlLeft", PcKey::kLeftCtrl},
    {"KeyA", PcKey::kA},
    {"KeyS", PcKey::kS},
    {"KeyD", PcKey::kD},
    {"KeyF", PcKey::kF},
    {"KeyG", PcKey::kG},
    {"KeyH", PcKey::kH},
    {"KeyJ", PcKey::kJ},
    {"KeyK", PcKey::kK},
    {"KeyL", PcKey::kL},
    {"Semicolon", PcKey::kSemicolon},
    {"Quote", PcKey::kApostrophe},
    {"Backquote", PcKey::kGrave},
    {"ShiftLeft", PcKey::kLeftShift},
    {"Backslash", PcKey::kBackslash},
    {"KeyZ", PcKey::kZ},
    {"KeyX", PcKey::kX},
    {"KeyC", PcKey::kC},
    {"KeyV", PcKey::kV},
    {"KeyB", PcKey::kB},
    {"KeyN", PcKey::kN},
    {"KeyM", PcKey::kM},
    {"Comma", PcKey::kComma},
    {"Period", PcKey::kPeriod},
    {"Slash", PcKey::kSlash},
    {"ShiftRight", PcKey::kRightShift},
    {"NumpadMultiply", PcKey::kKpMultiply},
    {"AltLeft", PcKey::kLeftAlt},
    {"Space", PcKey::kSpace},
    {"CapsLock", PcKey::kCapsLock},
    {"F1", PcKey::kF1},
    {"F2", PcKey::kF2},
    {"F3", PcKey::kF3},
    {"F4", PcKey::kF4},
    {"F5", PcKey::kF5},
    {"F6", PcKey::kF6},
    {"F7", PcKey::kF7},
    {"F8", PcKey::kF8},
    {"F9", PcKey::kF9},
    {"F10", PcKey::kF10},
    {"NumLock", PcKey::kNumLock},
    {"ScrollLock", PcKey::kScrollLock},
    {"Numpad7", PcKey::kKp7},
    {"Numpad8", PcKey::kKp8},
    {"Numpad9", PcKey::kKp9},
    {"NumpadSubtract", PcKey::kKpMinus},
    {"Numpad4", PcKey::kKp4},
    {"Numpad5", PcKey::kKp5},
    {"Numpad6", PcKey::kKp6},
    {"NumpadAdd", PcKey::kKpPlus},
    {"Numpad1", PcKey::kKp1},
    {"Numpad2", PcKey::kKp2},
    {"Numpad3", PcKey::kKp3},
    {"Numpad0", PcKey::kKp0},
    {"NumpadDecimal", PcKey::kKpPeriod},
    {"IntlBackslash", PcKey::kNonUsBackslash},
    {"F11", PcKey::kF11},
    {"F12", PcKey::kF12},
    {"NumpadEnter", PcKey::kKpEnter},
    {"ControlRight", PcKey::kRightCtrl},
    {"NumpadDivide", PcKey::kKpDivide},
    {"PrintScreen", PcKey::kPrintScreen},
    {"AltRight", PcKey::kRightAlt},
    {"Home", PcKey::kHome},
    {"ArrowUp", PcKey::kUp},
    {"PageUp", PcKey::kPageUp},
    {"ArrowLeft", PcKey::kLeft},
    {"ArrowRight", PcKey::kRight},
    {"End", PcKey::kEnd},
    {"ArrowDown", PcKey::kDown},
    {"PageDown", PcKey::kPageDown},
    {"Insert", PcKey::kInsert},
    {"Delete", PcKey::kDelete},
    {"MetaLeft", PcKey::kLeftGui},
    {"MetaRight", PcKey::kRightGui},
    {"ContextMenu", PcKey::kMenu},
    {"Pause", PcKey::kPause},
};

// A key that types a character, whose layout's character is the one to send.
bool TypesText(PcKey key) {
  const PcKeyInfo& k = KeyInfo(key);
  // A key flagged e0 is refused whatever it types, so its event keeps what KeyPress gave it.
  if (k.e0 || (k.kind != PcKeyKind::kKey && k.kind != PcKeyKind::kLetter)) return false;
  // The low byte of the plain word decides: 0x61 passes, while a control code such as 0x0D is
  // refused. The non-US backslash is accepted by name, whatever its plain word holds.
  return key == PcKey::kNonUsBackslash || (k.plain & 0xFF) >= 0x20;
}

// The one code point of `s` (UTF-8), or nothing when it holds more or less than one ("Shift").
std::optional<char32_t> OneCodePoint(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const Utf8Step step = DecodeUtf8(s);
  // The first character must use up the whole string: "é" is two bytes and decodes with length 2,
  // so it passes, while "Shift" decodes an S of length 1 out of 5 and is refused.
  if (step.kind != Utf8Step::kChar || step.length != s.size()) return std::nullopt;
  return step.code_point;
}

}  // namespace

PcKey PcKeyOfCode(std::string_view code) {
  for (const auto& [name, key] : kCodeToPc) {
    // The match is exact and case-sensitive, and no name stands twice in the table, so the order
    // of its entries does not affect the result.
    if (name == code) return key;
  }
  return PcKey::kNone;
}

std::optional<KeyEvent> WebKeyEvent(std::string_view code, std::string_view key, bool pressed,
                                    KeyModifiers mods, bool alt_gr, bool host_caps_lock) {
  const PcKey pc = PcKeyOfCode(code);
  if (pc == PcKey::kNone) return std::nullopt;
  // Releases carry the modifiers too, but skip the block below: a layout character is attached to
  // presses only.
  KeyEvent e = pressed ? KeyPress(pc, mods) : KeyRelease(pc, mods);
  // The layout's character, where the key types one; AltGr types the layout's third level,
  // which a US BIOS has no word for, so the character goes without the modifiers.
  if (pressed && TypesText(pc) && (alt_gr || (!mods.ctrl && !mods.alt))) {
    if (const auto cp = OneCodePoint(key)) {
      const auto c = UnicodeToCp437(*cp);
      // With the browser's Caps Lock on, an unshifted A key arrives as "A"; swapping the case
      // gives "a", so the two Caps Lock states do not act twice.
      if (c) e.typed = host_caps_lock ? Cp437OtherCase(*c) : *c;
      // On a German layout AltGr+Q arrives as KeyQ with "@": the event keeps the key Q, types "@"
      // and loses Ctrl and Alt, while Shift stays as it was.
      if (alt_gr) e.ctrl = e.alt = false;
    }
  }
  return e;
}

}  // namespace osb
