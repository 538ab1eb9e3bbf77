// Turns the bytes a terminal sends for key presses into presses of PC keys (key_event.h): a
// terminal reports no releases, no lone modifiers and no lock states.
//
// Understood: printable characters (UTF-8, folded to CP437 where it has them, or CP437 bytes
// on a CP437 connection), Enter (CR or LF; CR LF is one Enter), Backspace (DEL or BS), Tab,
// Ctrl+letter and the other control codes, Esc, and the escape sequences of xterm, VT220,
// rxvt and the Linux console for the cursor keys, Home, End, PgUp, PgDn, Ins, Del, the
// keypad's centre and F1 to F12, with their Shift/Alt/Ctrl forms; Alt+key sent as an ESC
// prefix; the CSI u form of the fixterms/kitty keyboard protocol. Sequences it does not know
// (mouse reports, terminal answers) are dropped whole.
//
// A lone Esc cannot be told from the start of a sequence until the next byte comes, so the
// decoder holds an ESC and the bytes after it until the sequence is complete; the host calls
// Flush() when no byte has followed for kEscTimeoutMs, which takes what is held as typed
// (a lone Esc, Alt+key). The bytes are read from strangers on a board: a sequence is held
// for at most kMaxSequence bytes (a longer one is dropped up to its final byte), and every
// byte is looked at a bounded number of times.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_event.h"

namespace osb {

class KeyDecoder {
 public:
  static constexpr int kEscTimeoutMs = 50;
  static constexpr size_t kMaxSequence = 32;

  // utf8: the input is UTF-8 (else CP437 bytes).
  explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}

  // Decodes `bytes`, appending the keys they complete; an unfinished sequence is held.
  void Feed(std::string_view bytes, std::vector<KeyEvent>& out);
  // No byte came for the timeout: what is held is taken as typed.
  void Flush(std::vector<KeyEvent>& out);
  // Bytes are held, waiting for the rest of a sequence or for Flush().
  bool holding() const { return !held_.empty(); }

 private:
  // Decodes from the start of held_; returns the bytes used, 0 when more are needed (unless
  // `final`, when it always uses some).
  size_t DecodeOne(std::string_view b, bool final, std::vector<KeyEvent>& out);
  size_t DecodeEscape(std::string_view b, bool final, std::vector<KeyEvent>& out);
  size_t DecodeText(std::string_view b, bool final, bool alt, std::vector<KeyEvent>& out);
  void Drain(bool final, std::vector<KeyEvent>& out);

  bool utf8_;
  bool after_cr_ = false;  // the last key was a CR: an LF right after it is the same Enter
  bool skipping_ = false;  // the rest of an overlong sequence is being dropped
  std::string held_;
};

}  // namespace osb
