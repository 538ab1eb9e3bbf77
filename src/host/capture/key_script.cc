#include "host/capture/key_script.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace osb {

namespace {

constexpr int64_t kMaxScriptUs = 86'400 * int64_t{1'000'000};

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// A printable character of the US layout: the key that types it, and whether it takes Shift.
struct CharKeyInfo {
  uint8_t scan;
  bool shifted;
};

// Set-1 make codes for the US layout, one string per keyboard row: unshifted and shifted.
struct KeyRow {
  uint8_t first_scan;
  std::string_view plain;
  std::string_view shifted;
};
constexpr std::array<KeyRow, 5> kRows = {{
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {0x39, " ", " "},
}};

std::optional<CharKeyInfo> LookUpChar(char c) {
  for (const KeyRow& row : kRows) {
    if (const size_t i = row.plain.find(c); i != std::string_view::npos) {
      return CharKeyInfo{static_cast<uint8_t>(row.first_scan + i), false};
    }
    if (const size_t i = row.shifted.find(c); i != std::string_view::npos) {
      return CharKeyInfo{static_cast<uint8_t>(row.first_scan + i), true};
    }
  }
  return std::nullopt;
}

char PlainCharOf(uint8_t scan) {
  for (const KeyRow& row : kRows) {
    if (scan >= row.first_scan && scan < row.first_scan + row.plain.size()) {
      return row.plain[scan - row.first_scan];
    }
  }
  return 0;
}
char ShiftedCharOf(uint8_t scan) {
  for (const KeyRow& row : kRows) {
    if (scan >= row.first_scan && scan < row.first_scan + row.shifted.size()) {
      return row.shifted[scan - row.first_scan];
    }
  }
  return 0;
}

enum class Kind : uint8_t { kTyping, kControl, kGrey, kFunction, kModifier, kLock };

// Keys named by a word.
struct NamedKey {
  std::string_view name;
  Kind kind;
  uint8_t scan;
  uint8_t character;  // kControl: what the key types alone
};
constexpr std::array<NamedKey, 31> kNamed = {{
    {"space", Kind::kTyping, 0x39, ' '},    {"enter", Kind::kControl, 0x1C, 13},
    {"esc", Kind::kControl, 0x01, 27},      {"tab", Kind::kControl, 0x0F, 9},
    {"backspace", Kind::kControl, 0x0E, 8}, {"up", Kind::kGrey, 0x48, 0},
    {"down", Kind::kGrey, 0x50, 0},         {"left", Kind::kGrey, 0x4B, 0},
    {"right", Kind::kGrey, 0x4D, 0},        {"home", Kind::kGrey, 0x47, 0},
    {"end", Kind::kGrey, 0x4F, 0},          {"pgup", Kind::kGrey, 0x49, 0},
    {"pgdn", Kind::kGrey, 0x51, 0},         {"ins", Kind::kGrey, 0x52, 0},
    {"del", Kind::kGrey, 0x53, 0},          {"f1", Kind::kFunction, 0x3B, 0},
    {"f2", Kind::kFunction, 0x3C, 0},       {"f3", Kind::kFunction, 0x3D, 0},
    {"f4", Kind::kFunction, 0x3E, 0},       {"f5", Kind::kFunction, 0x3F, 0},
    {"f6", Kind::kFunction, 0x40, 0},       {"f7", Kind::kFunction, 0x41, 0},
    {"f8", Kind::kFunction, 0x42, 0},       {"f9", Kind::kFunction, 0x43, 0},
    {"f10", Kind::kFunction, 0x44, 0},      {"f11", Kind::kFunction, 0x57, 0},
    {"f12", Kind::kFunction, 0x58, 0},      {"shift", Kind::kModifier, 0x2A, 0},
    {"ctrl", Kind::kModifier, 0x1D, 0},     {"alt", Kind::kModifier, 0x38, 0},
    {"numlock", Kind::kLock, 0x45, 0},
}};
constexpr NamedKey kCapsLock = {"capslock", Kind::kLock, 0x3A, 0};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<NamedKey> LookUpName(std::string_view word) {
  const std::string lower = Lower(word);
  if (lower == kCapsLock.name) return kCapsLock;
  for (const NamedKey& k : kNamed) {
    if (k.name == lower) return k;
  }
  return std::nullopt;
}

void SetYield(KeyEvent& e, KeyYield yield, uint8_t character = 0) {
  e.yield = yield;
  e.character = yield == KeyYield::kChar ? character : 0;
}

// What Ctrl with a typing key gives under the BIOS; nullopt when it gives nothing.
std::optional<uint8_t> CtrlCharacter(char plain) {
  if (plain == ' ') return 32;
  if (const uint8_t c = BiosControlCharacter(plain)) return c;
  return std::nullopt;
}

// A typing key (letters, digits, symbols, space) with the modifiers in force.
void TypingKey(KeyEvent& e, uint8_t scan, const Modifiers& mods) {
  e.scan = scan;
  const char plain = PlainCharOf(scan);
  if (mods.alt) {
    if (plain == ' ') {
      SetYield(e, KeyYield::kChar, ' ');
    } else {
      SetYield(e, KeyYield::kExtended);
    }
  } else if (mods.ctrl) {
    if (plain == '2') {
      SetYield(e, KeyYield::kExtended);  // Ctrl+2 is NUL, reported as 0 and the scan code
    } else if (const auto c = CtrlCharacter(plain)) {
      SetYield(e, KeyYield::kChar, *c);
    } else {
      SetYield(e, KeyYield::kNone);
    }
  } else {
    // The character itself is resolved once the Caps Lock state is known (FinishCharacters).
    SetYield(e, KeyYield::kChar, static_cast<uint8_t>(mods.shift ? ShiftedCharOf(scan) : plain));
  }
}

void ControlKey(KeyEvent& e, const NamedKey& key, const Modifiers& mods) {
  e.scan = key.scan;
  if (mods.alt) {
    SetYield(e, KeyYield::kExtended);
  } else if (mods.ctrl) {
    switch (key.scan) {
      case 0x1C:
        SetYield(e, KeyYield::kChar, 10);
        break;  // Ctrl+Enter: line feed
      case 0x0E:
        SetYield(e, KeyYield::kChar, 127);
        break;  // Ctrl+Backspace: DEL
      case 0x01:
        SetYield(e, KeyYield::kChar, 27);
        break;
      default:
        SetYield(e, KeyYield::kExtended);
        break;  // Ctrl+Tab
    }
  } else if (mods.shift && key.scan == 0x0F) {
    SetYield(e, KeyYield::kExtended);  // Shift+Tab: back-tab, 0 and the scan code
  } else {
    SetYield(e, KeyYield::kChar, key.character);
  }
}

struct ItemKey {
  KeyEvent press;
  KeyEvent release;
  Kind kind = Kind::kTyping;
};

std::optional<ItemKey> ParseKey(std::string_view text, std::string& why) {
  Modifiers mods;
  // Prefixes; a lone "+" or a name ending in "+" (shift++) keeps its last character as the key.
  for (;;) {
    const size_t plus = text.find('+');
    if (plus == std::string_view::npos || plus == 0 || plus + 1 >= text.size()) break;
    const std::string prefix = Lower(text.substr(0, plus));
    bool* flag = prefix == "shift"  ? &mods.shift
                 : prefix == "ctrl" ? &mods.ctrl
                 : prefix == "alt"  ? &mods.alt
                                    : nullptr;
    if (!flag) {
      why = "unknown modifier \"" + std::string(text.substr(0, plus)) + "\"";
      return std::nullopt;
    }
    if (*flag) {
      why = "modifier \"" + prefix + "\" given twice";
      return std::nullopt;
    }
    *flag = true;
    text.remove_prefix(plus + 1);
  }
  if (text.empty()) {
    why = "no key";
    return std::nullopt;
  }

  ItemKey k;
  KeyEvent& e = k.press;
  if (text.size() == 1) {
    const char c = text[0];
    const auto info = LookUpChar(c);
    if (!info || c == ' ') {
      why = "unknown key \"" + std::string(text) + "\"";
      return std::nullopt;
    }
    mods.shift = mods.shift || info->shifted;
    TypingKey(e, info->scan, mods);
  } else {
    const auto named = LookUpName(text);
    if (!named) {
      why = "unknown key \"" + std::string(text) + "\"";
      return std::nullopt;
    }
    k.kind = named->kind;
    switch (named->kind) {
      case Kind::kTyping:
        TypingKey(e, named->scan, mods);
        break;
      case Kind::kControl:
        ControlKey(e, *named, mods);
        break;
      case Kind::kGrey:
        e.scan = named->scan;
        e.extended_prefix = true;
        SetYield(e, KeyYield::kExtended);
        break;
      case Kind::kFunction:
        e.scan = named->scan;
        SetYield(e, KeyYield::kExtended);
        break;
      case Kind::kModifier:
      case Kind::kLock:
        e.scan = named->scan;
        SetYield(e, KeyYield::kNone);
        break;
    }
  }
  e.pressed = true;
  e.shift = mods.shift;
  e.ctrl = mods.ctrl;
  e.alt = mods.alt;
  k.release = e;
  k.release.pressed = false;
  // A modifier pressed on its own is held while it is down and let go with its release.
  if (k.kind == Kind::kModifier) {
    bool KeyEvent::*held = e.scan == 0x2A   ? &KeyEvent::shift
                           : e.scan == 0x1D ? &KeyEvent::ctrl
                                            : &KeyEvent::alt;
    e.*held = true;
    k.release.*held = false;
  }
  return k;
}

bool IsSeparator(char c) { return c == ',' || std::isspace(static_cast<unsigned char>(c)); }

}  // namespace

bool ParseScriptSeconds(std::string_view text, int64_t& us) {
  const size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view frac =
      dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  if (whole.empty() && frac.empty()) return false;
  if (dot != std::string_view::npos && frac.empty()) return false;
  const auto all_digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!all_digits(whole) || !all_digits(frac)) return false;
  int64_t value = 0;
  for (char c : whole) {
    value = value * 10 + (c - '0');
    if (value > kMaxScriptUs) return false;
  }
  value *= 1'000'000;
  int64_t scale = 100'000;
  for (char c : frac) {
    value += (c - '0') * scale;
    scale /= 10;
  }
  if (value > kMaxScriptUs) return false;
  us = value;
  return true;
}

bool ParseKeyScript(std::string_view script, std::vector<ScriptedKey>& events, std::string& error) {
  struct Parsed {
    ScriptedKey press;
    ScriptedKey release;
    Kind kind;
  };
  std::vector<Parsed> items;
  size_t i = 0;
  const size_t n = script.size();
  while (i < n) {
    if (IsSeparator(script[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < n && script[i] != ':' && !IsSeparator(script[i])) ++i;
    const size_t colon = i;
    if (i < n && script[i] == ':') {
      ++i;
      // The first character of the key is taken as it is, so that "," can be a key.
      if (i < n && !std::isspace(static_cast<unsigned char>(script[i]))) ++i;
      for (;;) {
        while (i < n && !IsSeparator(script[i])) ++i;
        // "shift+," : a comma right after a modifier's "+" is the key, not a separator.
        if (i < n && script[i] == ',' && i > colon + 1 && script[i - 1] == '+') {
          ++i;
          continue;
        }
        break;
      }
    }
    const std::string_view item = script.substr(start, i - start);
    const auto fail = [&](const std::string& why) {
      error = "bad key script item \"" + std::string(item) + "\": " + why;
      return false;
    };
    if (colon >= i) return fail("expected TIME:KEY");
    int64_t at = 0;
    if (!ParseScriptSeconds(script.substr(start, colon - start), at)) {
      return fail("bad time \"" + std::string(script.substr(start, colon - start)) +
                  "\" (seconds, such as 2 or 1.25, at most a day)");
    }
    std::string why;
    const auto key = ParseKey(script.substr(colon + 1, i - colon - 1), why);
    if (!key) return fail(why);
    items.push_back({{at, key->press}, {at + kScriptedReleaseAfterUs, key->release}, key->kind});
  }

  // Events in time order; then the lock toggles ride on everything after them.
  struct Tagged {
    ScriptedKey key;
    bool toggles;
  };
  std::vector<Tagged> all;
  for (const Parsed& p : items) {
    all.push_back({p.press, p.kind == Kind::kLock});
    all.push_back({p.release, false});
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const Tagged& a, const Tagged& b) { return a.key.at_us < b.key.at_us; });
  bool num_lock = false;
  bool caps_lock = false;
  events.clear();
  for (Tagged& t : all) {
    KeyEvent& e = t.key.event;
    if (t.toggles) (e.scan == 0x45 ? num_lock : caps_lock) ^= true;
    e.num_lock = num_lock;
    e.caps_lock = caps_lock;
    // Caps Lock turns the case of letters, and only of letters.
    if (caps_lock && e.yield == KeyYield::kChar && std::isalpha(e.character)) {
      e.character = static_cast<uint8_t>(std::isupper(e.character) ? std::tolower(e.character)
                                                                   : std::toupper(e.character));
    }
    events.push_back(t.key);
  }
  return true;
}

}  // namespace osb
