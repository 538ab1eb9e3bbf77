// The terminal's key decoder, read through the real keyboard model: the bytes a terminal sends
// give the BIOS keystrokes the show reads, as the same keys on a PC keyboard would.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/key_decoder.h"
#include "platform/keyboard.h"

namespace osb {
namespace {

// What the show's ReadKey gets, key by key, for `bytes` fed in one go and then left to time
// out (a held Esc taken as typed).
std::vector<std::string> ReadKeys(std::string_view bytes, bool utf8 = true) {
  KeyDecoder decoder(utf8);
  std::vector<KeyEvent> events;
  decoder.Feed(bytes, events);
  decoder.Flush(events);
  Keyboard keyboard;
  for (const KeyEvent& e : events) keyboard.Deliver(e);
  std::vector<std::string> keys;
  for (std::string k; !(k = keyboard.ReadKey()).empty();) keys.push_back(k);
  return keys;
}

std::string Ext(char scan) { return std::string(1, '\0') + scan; }

TEST(TerminalKeysTest, BytesGiveTheKeystrokesOfThePcKeys) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"letters and digits", "aZ5 ", {"a", "Z", "5", " "}},
      {"Enter as CR, LF, or CR LF once", "\r\n\n", {"\r", "\r"}},
      {"Backspace as DEL or BS", "\x7f\b", {"\b", "\b"}},
      {"Tab and Shift+Tab", "\t\x1b[Z", {"\t", Ext(0x0F)}},
      {"Ctrl+letter", "\x01\x1a", {"\x01", "\x1a"}},
      {"UTF-8 folded to CP437", "\xc3\xa9\xc2\xa3", {"\x82", "\x9c"}},
      {"a character the PC cannot type is dropped", "\xe2\x82\xacq", {"q"}},
      {"xterm arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {Ext('H'), Ext('P'), Ext('M'), Ext('K')}},
      {"application-mode arrows", "\x1bOA\x1bOD", {Ext('H'), Ext('K')}},
      {"Home and End, xterm and VT220",
       "\x1b[H\x1b[F\x1b[1~\x1b[4~",
       {Ext('G'), Ext('O'), Ext('G'), Ext('O')}},
      {"rxvt Home and End", "\x1b[7~\x1b[8~", {Ext('G'), Ext('O')}},
      {"Ins Del PgUp PgDn",
       "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {Ext('R'), Ext('S'), Ext('I'), Ext('Q')}},
      {"F1-F4 as SS3, VT220 and Linux console",
       "\x1bOP\x1b[12~\x1b[[C\x1bOS",
       {Ext(0x3B), Ext(0x3C), Ext(0x3D), Ext(0x3E)}},
      {"F5-F12",
       "\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
       {Ext(0x3F), Ext(0x40), Ext(0x44), Ext('\x85'), Ext('\x86')}},
      {"Ctrl+Left and Shift+F1 by xterm's modifiers", "\x1b[1;5D\x1b[1;2P", {Ext(0x73), Ext(0x54)}},
      {"Alt+letter as an ESC prefix",
       "\x1bx\x1b"
       "1",
       {Ext(0x2D), Ext('\x78')}},
      {"Alt+Up as a modifier and as rxvt's ESC ESC",
       "\x1b[1;3A\x1b\x1b[A",
       {Ext('\x98'), Ext('\x98')}},
      {"CSI u: Esc, Ctrl+c, Enter", "\x1b[27u\x1b[99;5u\x1b[13u", {"\x1b", "\x03", "\r"}},
      {"mouse reports and terminal answers are dropped whole",
       "\x1b[<0;3;4Mq\x1b[?1;2cw",
       {"q", "w"}},
      {"a lone Esc after the timeout", "\x1b", {"\x1b"}},
      {"two Esc presses", "\x1b\x1b", {"\x1b", "\x1b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadKeys(c.bytes), c.keys) << c.name;
  }
}

TEST(TerminalKeysTest, CP437BytesAreTakenAsTheyAre) {
  EXPECT_EQ(ReadKeys("\x82q", false), (std::vector<std::string>{"\x82", "q"}));
}

TEST(TerminalKeysTest, EscIsHeldUntilTheSequenceOrTheTimeoutDecides) {
  KeyDecoder decoder;
  std::vector<KeyEvent> events;
  decoder.Feed("\x1b", events);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(decoder.holding());
  decoder.Feed("[", events);
  decoder.Feed("1;5", events);
  EXPECT_TRUE(events.empty());
  decoder.Feed("C", events);  // one sequence over three reads: Ctrl+Right
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, PcKey::kRight);
  EXPECT_TRUE(events[0].ctrl);
  EXPECT_FALSE(decoder.holding());

  events.clear();
  decoder.Feed("\x1b", events);
  decoder.Flush(events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, PcKey::kEsc);
  EXPECT_FALSE(events[0].shift || events[0].ctrl || events[0].alt);
}

// A terminal has no lock states and no modifier presses: a lone Esc is the one the armed trap
// takes, Alt+Esc is not.
TEST(TerminalKeysTest, ALoneEscIsTrappedAndAltEscIsNot) {
  for (const auto& [bytes, trapped] :
       std::vector<std::pair<std::string, bool>>{{"\x1b", true}, {"\x1b[27;3u", false}}) {
    KeyDecoder decoder;
    std::vector<KeyEvent> events;
    decoder.Feed(bytes, events);
    decoder.Flush(events);
    Keyboard keyboard;
    keyboard.ArmEscTrap();
    for (const KeyEvent& e : events) keyboard.Deliver(e);
    EXPECT_EQ(keyboard.trap_pending(), trapped) << bytes.size();
    EXPECT_EQ(keyboard.pending(), trapped ? 0u : 1u);
  }
}

// Input from strangers: an endless unfinished sequence is never held past the limit, and what
// follows it still decodes.
TEST(TerminalKeysTest, AnOverlongSequenceIsDroppedAndDecodingGoesOn) {
  KeyDecoder decoder;
  std::vector<KeyEvent> events;
  decoder.Feed("\x1b[" + std::string(10'000, '1'), events);
  EXPECT_TRUE(events.empty());
  decoder.Feed("~q", events);
  decoder.Flush(events);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().key, PcKey::kQ);
}

}  // namespace
}  // namespace osb
