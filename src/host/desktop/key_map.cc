#include "host/desktop/key_map.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/cp437.h"

namespace osb {

namespace {

enum class Kind : uint8_t {
  kUnknown,   // not a PC key: ignored
  kTyping,    // types a character by layout
  kKeypad,    // a digit with Num Lock on, a cursor key with it off
  kControl,   // Enter, Esc, Backspace, Tab: a fixed control character
  kExtended,  // character 0, then the scan code
  kShift,     // modifiers and locks: a press for WaitKey, nothing for the buffer
};

struct PcKey {
  uint8_t scan = 0;
  bool e0 = false;
  Kind kind = Kind::kUnknown;
  uint8_t character = 0;  // kControl keys
};

constexpr PcKey Typing(uint8_t scan, bool e0 = false) { return {scan, e0, Kind::kTyping, 0}; }

PcKey Lookup(SDL_Scancode sc) {
  // The letters in SDL's (USB) order A-Z, and the digit row 1-0.
  static constexpr std::array<uint8_t, 26> kLetters = {
      0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return Typing(kLetters[sc - SDL_SCANCODE_A]);
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) {
    return Typing(static_cast<uint8_t>(0x02 + (sc - SDL_SCANCODE_1)));
  }
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) {
    return {static_cast<uint8_t>(0x3B + (sc - SDL_SCANCODE_F1)), false, Kind::kExtended, 0};
  }
  switch (sc) {
    case SDL_SCANCODE_RETURN:
      return {0x1C, false, Kind::kControl, 13};
    case SDL_SCANCODE_KP_ENTER:
      return {0x1C, true, Kind::kControl, 13};
    case SDL_SCANCODE_ESCAPE:
      return {0x01, false, Kind::kControl, 27};
    case SDL_SCANCODE_BACKSPACE:
      return {0x0E, false, Kind::kControl, 8};
    case SDL_SCANCODE_TAB:
      return {0x0F, false, Kind::kControl, 9};
    case SDL_SCANCODE_SPACE:
      return Typing(0x39);
    case SDL_SCANCODE_MINUS:
      return Typing(0x0C);
    case SDL_SCANCODE_EQUALS:
      return Typing(0x0D);
    case SDL_SCANCODE_LEFTBRACKET:
      return Typing(0x1A);
    case SDL_SCANCODE_RIGHTBRACKET:
      return Typing(0x1B);
    case SDL_SCANCODE_BACKSLASH:
      return Typing(0x2B);
    case SDL_SCANCODE_NONUSHASH:
      return Typing(0x2B);
    case SDL_SCANCODE_SEMICOLON:
      return Typing(0x27);
    case SDL_SCANCODE_APOSTROPHE:
      return Typing(0x28);
    case SDL_SCANCODE_GRAVE:
      return Typing(0x29);
    case SDL_SCANCODE_COMMA:
      return Typing(0x33);
    case SDL_SCANCODE_PERIOD:
      return Typing(0x34);
    case SDL_SCANCODE_SLASH:
      return Typing(0x35);
    case SDL_SCANCODE_NONUSBACKSLASH:
      return Typing(0x56);
    case SDL_SCANCODE_KP_DIVIDE:
      return Typing(0x35, true);
    case SDL_SCANCODE_KP_MULTIPLY:
      return Typing(0x37);
    case SDL_SCANCODE_KP_MINUS:
      return Typing(0x4A);
    case SDL_SCANCODE_KP_PLUS:
      return Typing(0x4E);
    case SDL_SCANCODE_KP_7:
      return {0x47, false, Kind::kKeypad, 0};
    case SDL_SCANCODE_KP_8:
      return {0x48, false, Kind::kKeypad, 0};
    case SDL_SCANCODE_KP_9:
      return {0x49, false, Kind::kKeypad, 0};
    case SDL_SCANCODE_KP_4:
      return {0x4B, false, Kind::kKeypad, 0};
    case SDL_SCANCODE_KP_5:
      return {0x4C, false, Kind::kKeypad, 0};
    case SDL_SCANCODE_KP_6:
      return {0x4D, false, Kind::kKeypad, 0};
    case SDL_SCANCODE_KP_1:
      return {0x4F, false, Kind::kKeypad, 0};
    case SDL_SCANCODE_KP_2:
      return {0x50, false, Kind::kKeypad, 0};
    case SDL_SCANCODE_KP_3:
      return {0x51, false, Kind::kKeypad, 0};
    case SDL_SCANCODE_KP_0:
      return {0x52, false, Kind::kKeypad, 0};
    case SDL_SCANCODE_KP_PERIOD:
      return {0x53, false, Kind::kKeypad, 0};
    case SDL_SCANCODE_F11:
      return {0x57, false, Kind::kExtended, 0};
    case SDL_SCANCODE_F12:
      return {0x58, false, Kind::kExtended, 0};
    case SDL_SCANCODE_UP:
      return {0x48, true, Kind::kExtended, 0};
    case SDL_SCANCODE_DOWN:
      return {0x50, true, Kind::kExtended, 0};
    case SDL_SCANCODE_LEFT:
      return {0x4B, true, Kind::kExtended, 0};
    case SDL_SCANCODE_RIGHT:
      return {0x4D, true, Kind::kExtended, 0};
    case SDL_SCANCODE_HOME:
      return {0x47, true, Kind::kExtended, 0};
    case SDL_SCANCODE_END:
      return {0x4F, true, Kind::kExtended, 0};
    case SDL_SCANCODE_PAGEUP:
      return {0x49, true, Kind::kExtended, 0};
    case SDL_SCANCODE_PAGEDOWN:
      return {0x51, true, Kind::kExtended, 0};
    case SDL_SCANCODE_INSERT:
      return {0x52, true, Kind::kExtended, 0};
    case SDL_SCANCODE_DELETE:
      return {0x53, true, Kind::kExtended, 0};
    case SDL_SCANCODE_LSHIFT:
      return {0x2A, false, Kind::kShift, 0};
    case SDL_SCANCODE_RSHIFT:
      return {0x36, false, Kind::kShift, 0};
    case SDL_SCANCODE_LCTRL:
      return {0x1D, false, Kind::kShift, 0};
    case SDL_SCANCODE_RCTRL:
      return {0x1D, true, Kind::kShift, 0};
    case SDL_SCANCODE_LALT:
      return {0x38, false, Kind::kShift, 0};
    case SDL_SCANCODE_RALT:
      return {0x38, true, Kind::kShift, 0};
    case SDL_SCANCODE_CAPSLOCK:
      return {0x3A, false, Kind::kShift, 0};
    case SDL_SCANCODE_NUMLOCKCLEAR:
      return {0x45, false, Kind::kShift, 0};
    case SDL_SCANCODE_SCROLLLOCK:
      return {0x46, false, Kind::kShift, 0};
    case SDL_SCANCODE_LGUI:
      return {0x5B, true, Kind::kShift, 0};
    case SDL_SCANCODE_RGUI:
      return {0x5C, true, Kind::kShift, 0};
    case SDL_SCANCODE_APPLICATION:
      return {0x5D, true, Kind::kShift, 0};
    case SDL_SCANCODE_PRINTSCREEN:
      return {0x37, true, Kind::kShift, 0};
    case SDL_SCANCODE_PAUSE:
      return {0x45, true, Kind::kShift, 0};
    default:
      return {};
  }
}

// What a typing key gives on a US layout, for when no text input comes with it.
uint8_t UsCharacter(SDL_Keycode sym, bool shift, bool caps) {
  if (sym >= 'a' && sym <= 'z') return static_cast<uint8_t>(shift != caps ? sym - 32 : sym);
  static constexpr std::string_view kUnshifted = "1234567890-=[]\\;',./` ";
  static constexpr std::string_view kShifted = "!@#$%^&*()_+{}|:\"<>?~ ";
  const size_t at =
      sym >= 0 && sym < 0x80 ? kUnshifted.find(static_cast<char>(sym)) : kUnshifted.npos;
  if (at != kUnshifted.npos) return static_cast<uint8_t>(shift ? kShifted[at] : kUnshifted[at]);
  if (sym >= SDLK_KP_1 && sym <= SDLK_KP_0) {
    return static_cast<uint8_t>(sym == SDLK_KP_0 ? '0' : '1' + (sym - SDLK_KP_1));
  }
  switch (sym) {
    case SDLK_KP_DIVIDE:
      return '/';
    case SDLK_KP_MULTIPLY:
      return '*';
    case SDLK_KP_MINUS:
      return '-';
    case SDLK_KP_PLUS:
      return '+';
    case SDLK_KP_PERIOD:
      return '.';
    default:
      return 0;
  }
}

// Alt with a key of the digit row: the BIOS's codes 0x78 (Alt+1) to 0x83 (Alt+=).
uint8_t AltDigitRowCode(SDL_Scancode sc) {
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) {
    return static_cast<uint8_t>(0x78 + (sc - SDL_SCANCODE_1));
  }
  if (sc == SDL_SCANCODE_MINUS) return 0x82;
  if (sc == SDL_SCANCODE_EQUALS) return 0x83;
  return 0;
}

// Decodes one UTF-8 sequence at `at`, moving past it; U+FFFD for a malformed one.
char32_t NextCodePoint(std::string_view s, size_t& at) {
  const auto lead = static_cast<uint8_t>(s[at++]);
  int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
  for (; extra > 0; --extra) {
    if (at >= s.size() || (static_cast<uint8_t>(s[at]) & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (static_cast<uint8_t>(s[at++]) & 0x3F);
  }
  return c;
}

// The PC's view of a key event: its scan code and the shift and lock state it came with.
KeyEvent PcEvent(const PcKey& pc, const SDL_Keysym& key, SDL_Keymod lock_state, bool pressed) {
  KeyEvent e;
  e.pressed = pressed;
  e.scan = pc.scan;
  e.extended_prefix = pc.e0;
  e.shift = (key.mod & KMOD_SHIFT) != 0;
  e.ctrl = (key.mod & KMOD_CTRL) != 0;
  e.alt = (key.mod & KMOD_ALT) != 0;
  e.num_lock = (lock_state & KMOD_NUM) != 0;
  e.caps_lock = (lock_state & KMOD_CAPS) != 0;
  return e;
}

}  // namespace

std::optional<uint8_t> UnicodeToCp437(char32_t c) {
  if (c < 0x20 || c == 0x7F) return std::nullopt;
  if (c < 0x7F) return static_cast<uint8_t>(c);
  static const auto kTable = [] {
    std::array<std::pair<char32_t, uint8_t>, 255> table{};
    for (int code = 1; code < 256; ++code) {
      table[code - 1] = {Cp437ToUnicode(static_cast<uint8_t>(code)), static_cast<uint8_t>(code)};
    }
    std::sort(table.begin(), table.end());
    return table;
  }();
  const auto it =
      std::lower_bound(kTable.begin(), kTable.end(), std::pair<char32_t, uint8_t>{c, 0});
  if (it == kTable.end() || it->first != c) return std::nullopt;
  return it->second;
}

bool KeyTranslator::IsFullScreenToggle(const SDL_Keysym& key) {
  return (key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER) &&
         (key.mod & KMOD_ALT) != 0;
}

void KeyTranslator::KeyDown(const SDL_Keysym& key, SDL_Keymod lock_state) {
  Flush();
  const PcKey pc = Lookup(key.scancode);
  if (pc.kind == Kind::kUnknown) return;

  KeyEvent e = PcEvent(pc, key, lock_state, true);
  const bool alt_gr = (key.mod & (KMOD_RALT | KMOD_MODE)) != 0;
  const bool left_alt = (key.mod & KMOD_LALT) != 0;

  auto send = [&](KeyYield yield, uint8_t character = 0) {
    e.yield = yield;
    e.character = character;
    ready_.push_back(e);
  };

  Kind kind = pc.kind;
  if (kind == Kind::kKeypad) {
    // Shift reverses Num Lock on the keypad, as on the PC.
    if (e.num_lock != e.shift && !e.ctrl && !e.alt) {
      kind = Kind::kTyping;
    } else {
      if (pc.scan == 0x4C) return send(KeyYield::kNone);  // the middle key has no cursor role
      return send(KeyYield::kExtended);
    }
  }

  switch (kind) {
    case Kind::kShift:
      return send(KeyYield::kNone);
    case Kind::kExtended:
      return send(KeyYield::kExtended);
    case Kind::kControl:
      if (e.alt) return send(KeyYield::kNone);
      if (e.ctrl && pc.character == 13) return send(KeyYield::kChar, 10);
      if (e.ctrl && pc.character == 8) return send(KeyYield::kChar, 127);
      if (e.shift && pc.character == 9) return send(KeyYield::kExtended);
      return send(KeyYield::kChar, pc.character);
    case Kind::kTyping:
      if (e.ctrl && !alt_gr) {
        if (key.sym == '2') {
          e.scan = 0x03;  // Ctrl+2 is the BIOS's NUL key: 0, then 3
          return send(KeyYield::kExtended);
        }
        const uint8_t c = BiosControlCharacter(key.sym);
        return c ? send(KeyYield::kChar, c) : send(KeyYield::kNone);
      }
      if (left_alt) {
        if (const uint8_t code = AltDigitRowCode(key.scancode)) {
          e.scan = code;
          return send(KeyYield::kExtended);
        }
        if (key.sym >= 'a' && key.sym <= 'z') return send(KeyYield::kExtended);
        return send(KeyYield::kNone);
      }
      e.yield = KeyYield::kChar;
      waiting_ = e;
      fallback_ = UsCharacter(key.sym, e.shift, e.caps_lock);
      return;
    default:
      return;
  }
}

void KeyTranslator::KeyUp(const SDL_Keysym& key, SDL_Keymod lock_state) {
  Flush();
  const PcKey pc = Lookup(key.scancode);
  if (pc.kind == Kind::kUnknown) return;
  ready_.push_back(PcEvent(pc, key, lock_state, false));
}

void KeyTranslator::Text(std::string_view utf8) {
  size_t at = 0;
  while (at < utf8.size()) {
    const std::optional<uint8_t> code = UnicodeToCp437(NextCodePoint(utf8, at));
    if (waiting_) {
      // The key that typed it; a character the code page lacks falls back to the US one.
      const uint8_t c = code.value_or(fallback_);
      waiting_->yield = c ? KeyYield::kChar : KeyYield::kNone;
      waiting_->character = c;
      ready_.push_back(*waiting_);
      waiting_.reset();
    } else if (code) {
      // Text with no key of its own (an input method's commit): characters without a scan code.
      ready_.push_back(CharKey(0, *code));
    }
  }
}

void KeyTranslator::Flush() {
  if (!waiting_) return;
  waiting_->yield = fallback_ ? KeyYield::kChar : KeyYield::kNone;
  waiting_->character = fallback_;
  ready_.push_back(*waiting_);
  waiting_.reset();
}

std::vector<KeyEvent> KeyTranslator::Take() {
  std::vector<KeyEvent> out;
  out.swap(ready_);
  return out;
}

}  // namespace osb
