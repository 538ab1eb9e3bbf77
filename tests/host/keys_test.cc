// Every host's keys against the one keyboard model: the same PC keys entered through each front
// end must reach the machine as the model's own press of that key does.
#include <SDL.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/capture/key_script.h"
#include "host/desktop/key_map.h"
#include "host/terminal/key_decoder.h"
#include "host/web/web_keys.h"
#include "platform/key_event.h"
#include "platform/keyboard.h"

namespace osb {
namespace {

// What a machine at power-on makes of a run of events.
struct Outcome {
  std::string read;  // every ReadKey, concatenated
  uint64_t presses;
  bool operator==(const Outcome&) const = default;
};
Outcome Deliver(const std::vector<KeyEvent>& events) {
  Keyboard pc;
  for (const KeyEvent& e : events) pc.Deliver(e);
  Outcome out{"", pc.presses()};
  for (std::string k; !(k = pc.ReadKey()).empty();) out.read += k;
  return out;
}
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << o.presses << " presses, read";
  for (unsigned char c : o.read) os << ' ' << std::hex << int(c) << std::dec;
  return os;
}

SDL_Keysym Sym(SDL_Scancode scancode, Uint16 mod = KMOD_NONE) {
  SDL_Keysym k{};
  k.scancode = scancode;
  k.mod = mod;
  return k;
}

// A key as the window sees it: the physical key, the modifiers, and the text SDL sends with it.
struct SdlPress {
  SDL_Scancode scancode;
  Uint16 mod = KMOD_NONE;
  const char* text = nullptr;
};

std::vector<KeyEvent> ThroughWindow(const SdlPress& p, SDL_Keymod host_locks = KMOD_NONE) {
  KeyTranslator keys;
  keys.KeyDown(Sym(p.scancode, p.mod), host_locks);
  if (p.text) keys.Text(p.text);
  keys.KeyUp(Sym(p.scancode, p.mod), host_locks);
  return keys.Take();
}

// The bytes a terminal sends, left to time out at the end (so a lone Esc is typed).
std::vector<KeyEvent> ThroughTerminal(std::string_view bytes) {
  KeyDecoder decoder;
  std::vector<KeyEvent> events;
  decoder.Feed(bytes, events);
  decoder.Flush(events);
  return events;
}

std::vector<KeyEvent> ThroughScript(const std::string& key) {
  std::vector<ScriptedKey> scripted;
  std::string error;
  EXPECT_TRUE(ParseKeyScript("0:" + key, scripted, error)) << error;
  std::vector<KeyEvent> events;
  for (const ScriptedKey& k : scripted) events.push_back(k.event);
  return events;
}

// A key as a web page sees it: KeyboardEvent.code and KeyboardEvent.key, pressed and released
// with the combination's modifiers held.
struct WebPress {
  const char* code;
  const char* key;
};

std::vector<KeyEvent> ThroughPage(const WebPress& p, KeyModifiers mods, bool alt_graph = false,
                                  bool host_caps_lock = false) {
  std::vector<KeyEvent> events;
  for (const bool pressed : {true, false}) {
    const auto e = WebKeyEvent(p.code, p.key, pressed, mods, alt_graph, host_caps_lock);
    EXPECT_TRUE(e) << p.code;
    if (e) events.push_back(*e);
  }
  return events;
}

// One PC key with its modifiers, as each front end enters it. A front end with more inputs adds
// its column here and its run to the loop below.
struct Combo {
  PcKey key;
  KeyModifiers mods;
  const char* script;  // nullptr where the key script has no name for the key
  SdlPress window;
  // What a terminal sends for it: the legacy bytes where they name the key alone, else the
  // CSI u form of the fixterms/kitty protocol; nullopt where no terminal sends the key.
  std::optional<std::string_view> terminal;
  WebPress page;  // KeyboardEvent.code and .key
};

constexpr KeyModifiers kShift{.shift = true};
constexpr KeyModifiers kCtrl{.ctrl = true};
constexpr KeyModifiers kAlt{.alt = true};

TEST(KeysTest, EveryFrontEndGivesWhatTheModelGives) {
  const Combo combos[] = {
      {PcKey::k1,
       kAlt,
       "alt+1",
       {SDL_SCANCODE_1, KMOD_LALT},
       "\x1b"
       "1",
       {"Digit1", "1"}},
      {PcKey::kSpace, kAlt, "alt+space", {SDL_SCANCODE_SPACE, KMOD_LALT}, "\x1b ", {"Space", " "}},
      {PcKey::kTab, kCtrl, "ctrl+tab", {SDL_SCANCODE_TAB, KMOD_LCTRL}, "\x1b[9;5u", {"Tab", "Tab"}},
      // The window and the page keep Alt+Enter for full screen before it reaches the translator.
      {PcKey::kEnter,
       kAlt,
       "alt+enter",
       {SDL_SCANCODE_RETURN, KMOD_LALT},
       "\x1b\r",
       {"Enter", "Enter"}},
      {PcKey::kSpace,
       kCtrl,
       "ctrl+space",
       {SDL_SCANCODE_SPACE, KMOD_RCTRL},
       "\x1b[32;5u",
       {"Space", " "}},
      {PcKey::kEsc,
       kAlt,
       "alt+esc",
       {SDL_SCANCODE_ESCAPE, KMOD_LALT},
       "\x1b[27;3u",
       {"Escape", "Escape"}},
      {PcKey::kTab, kShift, "shift+tab", {SDL_SCANCODE_TAB, KMOD_LSHIFT}, "\x1b[Z", {"Tab", "Tab"}},
      {PcKey::kA, {}, "a", {SDL_SCANCODE_A, KMOD_NONE, "a"}, "a", {"KeyA", "a"}},
      {PcKey::kA, kShift, "A", {SDL_SCANCODE_A, KMOD_LSHIFT, "A"}, "A", {"KeyA", "A"}},
      {PcKey::k1, kShift, "!", {SDL_SCANCODE_1, KMOD_RSHIFT, "!"}, "!", {"Digit1", "!"}},
      {PcKey::kSpace, {}, "space", {SDL_SCANCODE_SPACE, KMOD_NONE, " "}, " ", {"Space", " "}},
      {PcKey::kC, kCtrl, "ctrl+c", {SDL_SCANCODE_C, KMOD_LCTRL}, "\x03", {"KeyC", "c"}},
      {PcKey::k2,
       kCtrl,
       "ctrl+2",
       {SDL_SCANCODE_2, KMOD_LCTRL},
       std::string_view("\0", 1),
       {"Digit2", "2"}},
      {PcKey::kLeftBracket,
       kCtrl,
       "ctrl+[",
       {SDL_SCANCODE_LEFTBRACKET, KMOD_RCTRL},
       "\x1b[91;5u",
       {"BracketLeft", "["}},
      {PcKey::kX, kAlt, "alt+x", {SDL_SCANCODE_X, KMOD_LALT}, "\x1bx", {"KeyX", "x"}},
      {PcKey::kEnter, {}, "return", {SDL_SCANCODE_RETURN}, "\r", {"Enter", "Enter"}},
      {PcKey::kEnter,
       kCtrl,
       "ctrl+enter",
       {SDL_SCANCODE_RETURN, KMOD_LCTRL},
       "\x1b[13;5u",
       {"Enter", "Enter"}},
      {PcKey::kEsc, {}, "esc", {SDL_SCANCODE_ESCAPE}, "\x1b", {"Escape", "Escape"}},
      {PcKey::kBackspace,
       kCtrl,
       "ctrl+backspace",
       {SDL_SCANCODE_BACKSPACE, KMOD_LCTRL},
       "\x1b[127;5u",
       {"Backspace", "Backspace"}},
      {PcKey::kUp, {}, "up", {SDL_SCANCODE_UP}, "\x1b[A", {"ArrowUp", "ArrowUp"}},
      {PcKey::kLeft,
       kCtrl,
       "ctrl+left",
       {SDL_SCANCODE_LEFT, KMOD_LCTRL},
       "\x1b[1;5D",
       {"ArrowLeft", "ArrowLeft"}},
      {PcKey::kDelete, {}, "del", {SDL_SCANCODE_DELETE}, "\x1b[3~", {"Delete", "Delete"}},
      {PcKey::kF1, {}, "f1", {SDL_SCANCODE_F1}, "\x1bOP", {"F1", "F1"}},
      {PcKey::kF12,
       kShift,
       "shift+f12",
       {SDL_SCANCODE_F12, KMOD_LSHIFT},
       "\x1b[24;2~",
       {"F12", "F12"}},
      {PcKey::kLeftShift,
       kShift,
       "shift",
       {SDL_SCANCODE_LSHIFT, KMOD_LSHIFT},
       std::nullopt,
       {"ShiftLeft", "Shift"}},
      {PcKey::kNumLock,
       {},
       "numlock",
       {SDL_SCANCODE_NUMLOCKCLEAR},
       std::nullopt,
       {"NumLock", "NumLock"}},
      {PcKey::kCapsLock,
       {},
       "capslock",
       {SDL_SCANCODE_CAPSLOCK},
       std::nullopt,
       {"CapsLock", "CapsLock"}},
      {PcKey::kKpEnter,
       {},
       nullptr,
       {SDL_SCANCODE_KP_ENTER},
       std::nullopt,
       {"NumpadEnter", "Enter"}},
      {PcKey::kKp8, {}, nullptr, {SDL_SCANCODE_KP_8}, std::nullopt, {"Numpad8", "ArrowUp"}},
      {PcKey::kKp8,
       kShift,
       nullptr,
       {SDL_SCANCODE_KP_8, KMOD_LSHIFT},
       std::nullopt,
       {"Numpad8", "8"}},
      {PcKey::kPause, {}, nullptr, {SDL_SCANCODE_PAUSE}, std::nullopt, {"Pause", "Pause"}},
  };
  for (const Combo& c : combos) {
    SCOPED_TRACE(static_cast<int>(c.key));
    const Outcome model = Deliver({KeyPress(c.key, c.mods), KeyRelease(c.key, c.mods)});
    if (c.script) {
      EXPECT_EQ(Deliver(ThroughScript(c.script)), model) << "key script";
    }
    EXPECT_EQ(Deliver(ThroughWindow(c.window)), model) << "window";
    if (c.terminal) {
      EXPECT_EQ(Deliver(ThroughTerminal(*c.terminal)), model) << "terminal";
    }
    EXPECT_EQ(Deliver(ThroughPage(c.page, c.mods)), model) << "web page";
  }
}

// The machine's locks start off and only its lock keys turn them: the host's lock lights, on or
// off, change nothing, and Esc stays trappable.
TEST(KeysTest, TheWindowLeavesTheLocksToTheMachine) {
  const SDL_Keymod lit = static_cast<SDL_Keymod>(KMOD_NUM | KMOD_CAPS);
  struct Case {
    const char* name;
    std::vector<SdlPress> presses;
    SDL_Keymod host_locks;
    std::string read;
  };
  const Case cases[] = {
      {"no text, host Caps Lock on", {{SDL_SCANCODE_Q}}, KMOD_CAPS, "q"},
      {"host Caps Lock undone on text", {{SDL_SCANCODE_Q, KMOD_NONE, "Q"}}, KMOD_CAPS, "q"},
      {"keypad 8, host Num Lock on: its text is dropped",
       {{SDL_SCANCODE_KP_8, KMOD_NUM, "8"}},
       KMOD_NUM,
       std::string("\0H", 2)},
      {"Num Lock pressed in the window",
       {{SDL_SCANCODE_NUMLOCKCLEAR}, {SDL_SCANCODE_KP_8}},
       KMOD_NONE,
       "8"},
      {"Caps Lock pressed in the window",
       {{SDL_SCANCODE_CAPSLOCK},
        {SDL_SCANCODE_Q, KMOD_NONE, "q"},
        {SDL_SCANCODE_1, KMOD_NONE, "1"}},
       KMOD_NUM,
       "Q1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<KeyEvent> events;
    for (const SdlPress& p : c.presses) {
      for (const KeyEvent& e : ThroughWindow(p, c.host_locks)) events.push_back(e);
    }
    EXPECT_EQ(Deliver(events).read, c.read);
  }

  Keyboard pc;
  pc.ArmEscTrap();
  for (const KeyEvent& e : ThroughWindow({SDL_SCANCODE_ESCAPE}, lit)) pc.Deliver(e);
  EXPECT_TRUE(pc.trap_pending());
}

// The layout's text gives the character; the key still gives the scan code.
TEST(KeysTest, TheWindowTypesTheLayoutsCharacters) {
  struct Case {
    const char* name;
    SdlPress press;
    std::string read;
    PcKey key;
  };
  const Case cases[] = {
      {"layout picks the character", {SDL_SCANCODE_Y, KMOD_NONE, "z"}, "z", PcKey::kY},
      {"accented letter in CP437", {SDL_SCANCODE_2, KMOD_NONE, "\xC3\xA9"}, "\x82", PcKey::k2},
      {"AltGr: the layout's third level", {SDL_SCANCODE_Q, KMOD_RALT, "@"}, "@", PcKey::kQ},
      {"right Alt with no text: Alt",
       {SDL_SCANCODE_Q, KMOD_RALT},
       std::string("\0\x10", 2),
       PcKey::kQ},
      {"not in CP437: the US character",
       {SDL_SCANCODE_E, KMOD_NONE, "\xE2\x82\xAC"},
       "e",
       PcKey::kE},
      {"the 102nd key", {SDL_SCANCODE_NONUSBACKSLASH, KMOD_NONE, "<"}, "<", PcKey::kNonUsBackslash},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<KeyEvent> events = ThroughWindow(c.press);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].key, c.key);
    EXPECT_EQ(Deliver(events).read, c.read);
  }

  // Text with no key (an input method's commit): characters of no key.
  KeyTranslator keys;
  keys.Text("h\xC3\xA9");
  EXPECT_EQ(Deliver(keys.Take()), (Outcome{"h\x82", 2}));
}

// The page's keys: the layout's character from KeyboardEvent.key where the key types one, the
// place from KeyboardEvent.code; the browser's Caps Lock undone, AltGr's third level typed.
TEST(KeysTest, ThePageTypesTheLayoutsCharacters) {
  struct Case {
    const char* name;
    WebPress press;
    KeyModifiers mods;
    bool alt_graph;
    bool host_caps_lock;
    std::string read;
    PcKey key;
  };
  const Case cases[] = {
      {"layout picks the character", {"KeyY", "z"}, {}, false, false, "z", PcKey::kY},
      {"accented letter in CP437", {"Digit2", "\xC3\xA9"}, {}, false, false, "\x82", PcKey::k2},
      {"AltGr (Ctrl+Alt to the browser): the third level",
       {"KeyQ", "@"},
       {.ctrl = true, .alt = true},
       true,
       false,
       "@",
       PcKey::kQ},
      {"Ctrl without AltGr: the BIOS's Ctrl+Q",
       {"KeyQ", "q"},
       kCtrl,
       false,
       false,
       "\x11",
       PcKey::kQ},
      {"not in CP437: the US character",
       {"KeyE", "\xE2\x82\xAC"},
       {},
       false,
       false,
       "e",
       PcKey::kE},
      {"the browser's Caps Lock undone", {"KeyQ", "Q"}, {}, false, true, "q", PcKey::kQ},
      {"a name, not a character: the US key", {"Tab", "Tab"}, {}, false, false, "\t", PcKey::kTab},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<KeyEvent> events =
        ThroughPage(c.press, c.mods, c.alt_graph, c.host_caps_lock);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].key, c.key);
    EXPECT_EQ(Deliver(events).read, c.read);
  }
  // A code with no PC key (a media key, a language key) is left to the browser.
  EXPECT_FALSE(WebKeyEvent("AudioVolumeUp", "AudioVolumeUp", true, {}, false, false));
  EXPECT_FALSE(WebKeyEvent("", "a", true, {}, false, false));
  EXPECT_EQ(PcKeyOfCode("IntlBackslash"), PcKey::kNonUsBackslash);
}

// A typing key waits for its text; the next key goes out only after it, in order.
TEST(KeysTest, TheWindowsTypingKeyWaitsForItsTextAndKeepsOrder) {
  KeyTranslator keys;
  keys.KeyDown(Sym(SDL_SCANCODE_A), KMOD_NONE);
  EXPECT_TRUE(keys.waiting());
  EXPECT_TRUE(keys.Take().empty());
  keys.KeyDown(Sym(SDL_SCANCODE_B), KMOD_NONE);  // no text came for "a"
  keys.Text("x");
  EXPECT_FALSE(keys.waiting());
  EXPECT_EQ(Deliver(keys.Take()).read, "ax");

  EXPECT_TRUE(KeyTranslator::IsFullScreenToggle(Sym(SDL_SCANCODE_RETURN, KMOD_LALT)));
  EXPECT_FALSE(KeyTranslator::IsFullScreenToggle(Sym(SDL_SCANCODE_RETURN)));
}

}  // namespace
}  // namespace osb
