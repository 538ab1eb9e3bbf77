/*
 * Turns SDL key and text events into a queue of KeyEvents, ready_, which Take() empties. A
 * key-down either joins the queue at once or is parked in waiting_, one at a time, until Text()
 * gives it a character or the next key event or Flush() queues it without one. Key handlers flush
 * before anything else, so events leave in the order the keys moved. The caller must call Flush()
 * once no text can follow, or the last press stays parked.
 */
#include "host/desktop/key_map.h"

#include <array>
#include <utility>

#include "platform/cp437.h"

namespace osb {

namespace {

// SDL's scancodes (USB usages) and the PC keys at their places.
constexpr std::pair<SDL_Scancode, PcKey> kSdlToPc[] = {
    {SDL_SCANCODE_A, PcKey::kA},
    {SDL_SCANCODE_B, PcKey::kB},
    {SDL_SCANCODE_C, PcKey::kC},
    {SDL_SCANCODE_D, PcKey::kD},
    {SDL_SCANCODE_E, PcKey::kE},
    {SDL_SCANCODE_F, PcKey::kF},
    {SDL_SCANCODE_G, PcKey::kG},
    {SDL_SCANCODE_H, PcKey::kH},
    {SDL_SCANCODE_I, PcKey::kI},
    {SDL_SCANCODE_J, PcKey::kJ},
    {SDL_SCANCODE_K, PcKey::kK},
    {SDL_SCANCODE_L, PcKey::kL},
    {SDL_SCANCODE_M, PcKey::kM},
    {SDL_SCANCODE_N, PcKey::kN},
    {SDL_SCANCODE_O, PcKey::kO},
    {SDL_SCANCODE_P, PcKey::kP},
    {SDL_SCANCODE_Q, PcKey::kQ},
    {SDL_SCANCODE_R, PcKey::kR},
    {SDL_SCANCODE_S, PcKey::kS},
    {SDL_SCANCODE_T, PcKey::kT},
    {SDL_SCANCODE_U, PcKey::kU},
    {SDL_SCANCODE_V, PcKey::kV},
    {SDL_SCANCODE_W, PcKey::kW},
    {SDL_SCANCODE_X, PcKey::kX},
    {SDL_SCANCODE_Y, PcKey::kY},
    {SDL_SCANCODE_Z, PcKey::kZ},
    {SDL_SCANCODE_1, PcKey::k1},
    {SDL_SCANCODE_2, PcKey::k2},
    {SDL_SCANCODE_3, PcKey::k3},
    {SDL_SCANCODE_4, PcKey::k4},
    {SDL_SCANCODE_5, PcKey::k5},
    {SDL_SCANCODE_6, PcKey::k6},
    {SDL_SCANCODE_7, PcKey::k7},
    {SDL_SCANCODE_8, PcKey::k8},
    {SDL_SCANCODE_9, PcKey::k9},
    {SDL_SCANCODE_0, PcKey::k0},
    {SDL_SCANCODE_RETURN, PcKey::kEnter},
    {SDL_SCANCODE_ESCAPE, PcKey::kEsc},
    {SDL_SCANCODE_BACKSPACE, PcKey::kBackspace},
    {SDL_SCANCODE_TAB, PcKey::kTab},
    {SDL_SCANCODE_SPACE, PcKey::kSpace},
    {SDL_SCANCODE_MINUS, PcKey::kMinus},
    {SDL_SCANCODE_EQUALS, PcKey::kEquals},
    {SDL_SCANCODE_LEFTBRACKET, PcKey::kLeftBracket},
    {SDL_SCANCODE_RIGHTBRACKET, PcKey::kRightBracket},
    {SDL_SCANCODE_BACKSLASH, PcKey::kBackslash},
    {SDL_SCANCODE_NONUSHASH, PcKey::kBackslash},  // the ISO key beside Enter has its scan code
    {SDL_SCANCODE_SEMICOLON, PcKey::kSemicolon},
    {SDL_SCANCODE_APOSTROPHE, PcKey::kApostrophe},
    {SDL_SCANCODE_GRAVE, PcKey::kGrave},
    {SDL_SCANCODE_COMMA, PcKey::kComma},
    {SDL_SCANCODE_PERIOD, PcKey::kPeriod},
    {SDL_SCANCODE_SLASH, PcKey::kSlash},
    {SDL_SCANCODE_CAPSLOCK, PcKey::kCapsLock},
    {SDL_SCANCODE_F1, PcKey::kF1},
    {SDL_SCANCODE_F2, PcKey::kF2},
    {SDL_SCANCODE_F3, PcKey::kF3},
    {SDL_SCANCODE_F4, PcKey::kF4},
    {SDL_SCANCODE_F5, PcKey::kF5},
    {SDL_SCANCODE_F6, PcKey::kF6},
    {SDL_SCANCODE_F7, PcKey::kF7},
    {SDL_SCANCODE_F8, PcKey::kF8},
    {SDL_SCANCODE_F9, PcKey::kF9},
    {SDL_SCANCODE_F10, PcKey::kF10},
    {SDL_SCANCODE_F11, PcKey::kF11},
    {SDL_SCANCODE_F12, PcKey::kF12},
    {SDL_SCANCODE_PRINTSCREEN, PcKey::kPrintScreen},
    {SDL_SCANCODE_SCROLLLOCK, PcKey::kScrollLock},
    {SDL_SCANCODE_PAUSE, PcKey::kPause},
    {SDL_SCANCODE_INSERT, PcKey::kInsert},
    {SDL_SCANCODE_HOME, PcKey::kHome},
    {SDL_SCANCODE_PAGEUP, PcKey::kPageUp},
    {SDL_SCANCODE_DELETE, PcKey::kDelete},
    {SDL_SCANCODE_END, PcKey::kEnd},
    {SDL_SCANCODE_PAGEDOWN, PcKey::kPageDown},
    {SDL_SCANCODE_RIGHT, PcKey::kRight},
    {SDL_SCANCODE_LEFT, PcKey::kLeft},
    {SDL_SCANCODE_DOWN, PcKey::kDown},
    {SDL_SCANCODE_UP, PcKey::kUp},
    {SDL_SCANCODE_NUMLOCKCLEAR, PcKey::kNumLock},
    {SDL_SCANCODE_KP_DIVIDE, PcKey::kKpDivide},
    {SDL_SCANCODE_KP_MULTIPLY, PcKey::kKpMultiply},
    {SDL_SCANCODE_KP_MINUS, PcKey::kKpMinus},
    {SDL_SCANCODE_KP_PLUS, PcKey::kKpPlus},
    {SDL_SCANCODE_KP_ENTER, PcKey::kKpEnter},
    {SDL_SCANCODE_KP_1, PcKey::kKp1},
    {SDL_SCANCODE_KP_2, PcKey::kKp2},
    {SDL_SCANCODE_KP_3, PcKey::kKp3},
    {SDL_SCANCODE_KP_4, PcKey::kKp4},
    {SDL_SCANCODE_KP_5, PcKey::kKp5},
    {SDL_SCANCODE_KP_6, PcKey::kKp6},
    {SDL_SCANCODE_KP_7, PcKey::kKp7},
    {SDL_SCANCODE_KP_8, PcKey::kKp8},
    {SDL_SCANCODE_KP_9, PcKey::kKp9},
    {SDL_SCANCODE_KP_0, PcKey::kKp0},
    {SDL_SCANCODE_KP_PERIOD, PcKey::kKpPeriod},
    {SDL_SCANCODE_NONUSBACKSLASH, PcKey::kNonUsBackslash},
    {SDL_SCANCODE_APPLICATION, PcKey::kMenu},
    {SDL_SCANCODE_SYSREQ, PcKey::kSysRq},
    {SDL_SCANCODE_LCTRL, PcKey::kLeftCtrl},
    {SDL_SCANCODE_LSHIFT, PcKey::kLeftShift},
    {SDL_SCANCODE_LALT, PcKey::kLeftAlt},
    {SDL_SCANCODE_LGUI, PcKey::kLeftGui},
    {SDL_SCANCODE_RCTRL, PcKey::kRightCtrl},
    {SDL_SCANCODE_RSHIFT, PcKey::kRightShift},
    {SDL_SCANCODE_RALT, PcKey::kRightAlt},
    {SDL_SCANCODE_RGUI, PcKey::kRightGui},
};

// Built at compile time, so a lookup is one array access. Scancodes not listed keep PcKey's zero
// value, which has to be kNone for PcKeyOf to report them as absent.
constexpr auto kPcKeyOf = [] {
  std::array<PcKey, SDL_NUM_SCANCODES> table{};
  for (const auto& [sdl, pc] : kSdlToPc) table[sdl] = pc;
  return table;
}();

// A key that types a character, so that the layout's text input is worth waiting for.
bool TypesText(PcKey key) {
  const PcKeyInfo& k = KeyInfo(key);
  if (k.e0 || (k.kind != PcKeyKind::kKey && k.kind != PcKeyKind::kLetter)) return false;
  // The low byte of `plain` is the character, and 0x20 is the first printable code: a key giving a
  // control code, such as 13 for Enter, does not wait. The non-US backslash is accepted whatever
  // its entry holds.
  return key == PcKey::kNonUsBackslash || (k.plain & 0xFF) >= 0x20;
}

KeyModifiers HeldModifiers(const SDL_Keysym& key) {
  // Each SDL mask covers the left and right key, so either side counts as held.
  return {(key.mod & KMOD_SHIFT) != 0, (key.mod & KMOD_CTRL) != 0, (key.mod & KMOD_ALT) != 0};
}

}  // namespace

PcKey PcKeyOf(SDL_Scancode scancode) {
  // The range test must come before the index, as the table has exactly SDL_NUM_SCANCODES entries.
  return scancode >= 0 && scancode < SDL_NUM_SCANCODES ? kPcKeyOf[scancode] : PcKey::kNone;
}

bool KeyTranslator::IsFullScreenToggle(const SDL_Keysym& key) {
  // Either Alt and either Enter will do. KeyDown makes no such test, so the caller must ask here
  // before passing the key on.
  return (key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER) &&
         (key.mod & KMOD_ALT) != 0;
}

void KeyTranslator::KeyDown(const SDL_Keysym& key, SDL_Keymod lock_state) {
  // A press still parked is older than this one and must be queued first.
  Flush();
  drop_text_ = false;
  const PcKey pc = PcKeyOf(key.scancode);
  // Nothing is parked and drop_text_ is off here, so text from an unknown key still goes out, as
  // characters of no key.
  if (pc == PcKey::kNone) return;
  const KeyEvent e = KeyPress(pc, HeldModifiers(key));
  const bool alt_gr = (key.mod & (KMOD_RALT | KMOD_MODE)) != 0;
  const bool ctrl_or_left_alt = (key.mod & (KMOD_CTRL | KMOD_LALT)) != 0;
  // AltGr is tested first because Windows reports it as left Ctrl plus right Alt: with both held,
  // ctrl_or_left_alt is true too, yet the key must wait for its third-level character.
  if (TypesText(pc) && (alt_gr || !ctrl_or_left_alt)) {
    waiting_ = e;
    waiting_alt_gr_ = alt_gr;
    host_caps_lock_ = (lock_state & KMOD_CAPS) != 0;
    return;
  }
  ready_.push_back(e);
  drop_text_ = true;
}

void KeyTranslator::KeyUp(const SDL_Keysym& key, SDL_Keymod /*lock_state*/) {
  // Queues a parked press ahead of its own release; the other way round the machine would see the
  // key go up before it went down.
  Flush();
  drop_text_ = false;
  const PcKey pc = PcKeyOf(key.scancode);
  if (pc == PcKey::kNone) return;
  ready_.push_back(KeyRelease(pc, HeldModifiers(key)));
}

void KeyTranslator::Text(std::string_view utf8) {
  size_t at = 0;
  // NextCodePoint moves `at` forward. If one key types two characters, the first completes the
  // parked press and the second, finding nothing parked, is sent with no key.
  while (at < utf8.size()) {
    const std::optional<uint8_t> code = UnicodeToCp437(NextCodePoint(utf8, at));
    if (waiting_) {
      // The key that typed it; a character the code page lacks leaves the US one.
      KeyEvent e = *waiting_;
      waiting_.reset();
      if (waiting_alt_gr_) e.ctrl = e.alt = false;
      // With the host's Caps Lock on, the A key yields "A"; swapping the case gives "a", and the
      // machine's own Caps Lock then decides. Without the swap both locks would act on the letter.
      if (code) e.typed = host_caps_lock_ ? Cp437OtherCase(*code) : *code;
      ready_.push_back(e);
    } else if (drop_text_) {
      drop_text_ = false;
    } else if (code) {
      // With no key to fall back on, a character the code page lacks is left out.
      ready_.push_back(TypedKey(PcKey::kNone, *code));
    }
  }
}

void KeyTranslator::Flush() {
  // Does nothing when no press is parked, so the key handlers can call it unconditionally.
  if (!waiting_) return;
  ready_.push_back(*waiting_);
  waiting_.reset();
}

std::vector<KeyEvent> KeyTranslator::Take() {
  std::vector<KeyEvent> out;
  // The swap empties ready_ without copying events. A press still parked is not included; it comes
  // with a later call.
  out.swap(ready_);
  return out;
}

}  // namespace osb
