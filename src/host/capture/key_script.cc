/*
 * Turns script text into a time-sorted list of key events. ParseKeyScript() cuts the text into
 * items in one pass and splits each at its first colon; ParseScriptSeconds() reads the time on the
 * left, ParseKey() the key and its modifiers on the right. The first bad item ends the parse with
 * a message, and the caller's list is replaced only when the whole script is good.
 */
#include "host/capture/key_script.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>

#include "host/capture/capture_options.h"
#include "platform/clock.h"

namespace osb {

namespace {

// A key after the longest render would never be pressed.
constexpr int64_t kMaxScriptUs = static_cast<int64_t>(kMaxCaptureSeconds) * kMicrosPerSecond;

// Keys named by a word.
struct NamedKey {
  std::string_view name;
  PcKey key;
};
constexpr std::array<NamedKey, 33> kNamed = {{
    {"space", PcKey::kSpace}, {"enter", PcKey::kEnter},     {"return", PcKey::kEnter},
    {"esc", PcKey::kEsc},     {"tab", PcKey::kTab},         {"backspace", PcKey::kBackspace},
    {"up", PcKey::kUp},       {"down", PcKey::kDown},       {"left", PcKey::kLeft},
    {"right", PcKey::kRight}, {"home", PcKey::kHome},       {"end", PcKey::kEnd},
    {"pgup", PcKey::kPageUp}, {"pgdn", PcKey::kPageDown},   {"ins", PcKey::kInsert},
    {"del", PcKey::kDelete},  {"f1", PcKey::kF1},           {"f2", PcKey::kF2},
    {"f3", PcKey::kF3},       {"f4", PcKey::kF4},           {"f5", PcKey::kF5},
    {"f6", PcKey::kF6},       {"f7", PcKey::kF7},           {"f8", PcKey::kF8},
    {"f9", PcKey::kF9},       {"f10", PcKey::kF10},         {"f11", PcKey::kF11},
    {"f12", PcKey::kF12},     {"shift", PcKey::kLeftShift}, {"ctrl", PcKey::kLeftCtrl},
    {"alt", PcKey::kLeftAlt}, {"numlock", PcKey::kNumLock}, {"capslock", PcKey::kCapsLock},
}};

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char matters: std::tolower is undefined for negative values other than
  // EOF, which a plain char may hold.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<PcKey> LookUpName(std::string_view word) {
  const std::string lower = Lower(word);
  for (const NamedKey& k : kNamed) {
    if (k.name == lower) return k.key;
  }
  return std::nullopt;
}

struct ItemKey {
  KeyEvent press;
  KeyEvent release;
};

std::optional<ItemKey> ParseKey(std::string_view text, std::string& why) {
  KeyModifiers mods;
  // Prefixes; a lone "+" or a name ending in "+" (shift++) keeps its last character as the key.
  for (;;) {
    const size_t plus = text.find('+');
    // For "shift++" the first plus is at 5 of 7 characters, so the prefix comes off and leaves
    // "+", where plus == 0 ends the loop. "ctrl+" stops here with its plus still on and then fails
    // as an unknown name.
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

  PcKey key = PcKey::kNone;
  if (text.size() == 1) {
    const auto c = static_cast<uint8_t>(text[0]);
    // Only printable ASCII above the blank is looked up; the space key has to be spelled out,
    // because blanks separate items.
    const auto us = c > ' ' && c < 0x7F ? UsKeystrokeFor(c) : std::nullopt;
    if (!us) {
      why = "unknown key \"" + std::string(text) + "\"";
      return std::nullopt;
    }
    key = us->key;
    // Adds to the typed modifiers instead of replacing them: "ctrl+A" ends up with both ctrl and
    // shift.
    mods.shift = mods.shift || us->mods.shift;
  } else {
    const auto named = LookUpName(text);
    if (!named) {
      why = "unknown key \"" + std::string(text) + "\"";
      return std::nullopt;
    }
    key = *named;
  }
  ItemKey k{KeyPress(key, mods), KeyRelease(key, mods)};
  // A modifier pressed on its own is held while it is down and let go with its release.
  bool KeyEvent::*held = nullptr;
  switch (KeyInfo(key).kind) {
    case PcKeyKind::kShift:
      held = &KeyEvent::shift;
      break;
    case PcKeyKind::kCtrl:
      held = &KeyEvent::ctrl;
      break;
    case PcKeyKind::kAlt:
      held = &KeyEvent::alt;
      break;
    default:
      break;
  }
  if (held) {
    k.press.*held = true;
    // Cleared even when the same modifier was also typed as a prefix, as in "shift+shift".
    k.release.*held = false;
  }
  return k;
}

// Line breaks count as blanks here, so a script may span several lines.
bool IsSeparator(char c) { return c == ',' || std::isspace(static_cast<unsigned char>(c)); }

}  // namespace

// Sets `us` only on success. Either side of the dot carries the value: ".5" is half a second,
// while "5." and "." are refused.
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
    // Checked at each digit so that a long run of digits cannot overflow. This is only a coarse
    // bound, seconds against a microsecond limit; the exact check follows once the fraction is
    // added.
    if (value > kMaxScriptUs) return false;
  }
  value *= kMicrosPerSecond;
  int64_t scale = kMicrosPerSecond / 10;
  for (char c : frac) {
    value += (c - '0') * scale;
    // Integer division brings the scale to 0 after the sixth decimal, so further digits add
    // nothing: "1.2345678" gives 1234567.
    scale /= 10;
  }
  // Exactly 86400 seconds passes; one microsecond more does not.
  if (value > kMaxScriptUs) return false;
  us = value;
  return true;
}

// An empty script, or one of separators alone, succeeds and leaves `events` empty.
bool ParseKeyScript(std::string_view script, std::vector<ScriptedKey>& events, std::string& error) {
  std::vector<ScriptedKey> all;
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
      // In "1:shift+,", the scan stops at the comma, sees the plus before it, takes the comma in
      // and goes round again to find the item's real end.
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
    // Without a colon the scan left `colon` equal to `i`; with one, `i` has moved at least one
    // past it.
    if (colon >= i) return fail("expected TIME:KEY");
    int64_t at = 0;
    std::string_view time = script.substr(start, colon - start);
    constexpr std::string_view kStars = "stars+";
    // Matched exactly, so in lower case only. "stars+10" leaves "10" to be read as seconds.
    const bool after_stars = time.substr(0, kStars.size()) == kStars;
    if (after_stars) time.remove_prefix(kStars.size());
    if (!ParseScriptSeconds(time, at)) {
      return fail("bad time \"" + std::string(script.substr(start, colon - start)) +
                  "\" (seconds, such as 2 or 1.25, at most a day, or stars+ and seconds)");
    }
    std::string why;
    const auto key = ParseKey(script.substr(colon + 1, i - colon - 1), why);
    if (!key) return fail(why);
    all.push_back({at, after_stars, key->press, std::string(item)});
    // Releases are sorted as events of their own, so close items overlap: "1:a 1.02:b" presses b
    // at 1.02 s, before a is released at 1.05 s.
    all.push_back({at + kScriptedReleaseAfterUs, after_stars, key->release, std::string(item)});
  }

  // In time order; events at the same time keep the script's order.
  std::stable_sort(all.begin(), all.end(), [](const ScriptedKey& a, const ScriptedKey& b) {
    // The flag compares first because the two groups count from different moments, so their times
    // cannot be ordered against each other.
    return std::pair(a.after_stars, a.at_us) < std::pair(b.after_stars, b.at_us);
  });
  events = std::move(all);
  return true;
}

}  // namespace osb
