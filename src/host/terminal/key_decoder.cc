#include "host/terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "platform/cp437.h"

namespace osb {

namespace {

constexpr char kEsc = 0x1B;

std::optional<uint8_t> FoldToCp437(char32_t c) {
  if (c < 0x80) return static_cast<uint8_t>(c);
  return UnicodeToCp437(c);
}

KeyEvent Key(PcKey key, KeyModifiers mods = {}) { return KeyPress(key, mods); }

// The key that types a CP437 character, or the character alone; the control codes as the
// keys that send them.
KeyEvent KeyForCharacter(uint8_t c) {
  switch (c) {
    case '\r':
      return Key(PcKey::kEnter);
    case '\b':
    case 0x7F:
      return Key(PcKey::kBackspace);
    case '\t':
      return Key(PcKey::kTab);
    case kEsc:
      return Key(PcKey::kEsc);
    default:
      break;
  }
  return CharacterKey(c);
}

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4, Meta 8).
KeyModifiers Modifiers(int parameter) {
  const int m = std::max(parameter, 1) - 1;
  return {(m & 1) != 0, (m & 4) != 0, (m & 2 || m & 8) != 0};
}

// The keys VT220 and rxvt number in "CSI n ~".
PcKey TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return PcKey::kHome;
    case 2:
      return PcKey::kInsert;
    case 3:
      return PcKey::kDelete;
    case 4:
    case 8:
      return PcKey::kEnd;
    case 5:
      return PcKey::kPageUp;
    case 6:
      return PcKey::kPageDown;
    case 11:
      return PcKey::kF1;
    case 12:
      return PcKey::kF2;
    case 13:
      return PcKey::kF3;
    case 14:
      return PcKey::kF4;
    case 15:
      return PcKey::kF5;
    case 17:
      return PcKey::kF6;
    case 18:
      return PcKey::kF7;
    case 19:
      return PcKey::kF8;
    case 20:
      return PcKey::kF9;
    case 21:
      return PcKey::kF10;
    case 23:
      return PcKey::kF11;
    case 24:
      return PcKey::kF12;
    default:
      return PcKey::kNone;
  }
}

// The keys named by a letter after CSI or SS3.
PcKey LetterKey(char c) {
  switch (c) {
    case 'A':
      return PcKey::kUp;
    case 'B':
      return PcKey::kDown;
    case 'C':
      return PcKey::kRight;
    case 'D':
      return PcKey::kLeft;
    case 'H':
      return PcKey::kHome;
    case 'F':
      return PcKey::kEnd;
    case 'E':
      return PcKey::kKp5;
    case 'P':
      return PcKey::kF1;
    case 'Q':
      return PcKey::kF2;
    case 'R':
      return PcKey::kF3;
    case 'S':
      return PcKey::kF4;
    case 'M':
      return PcKey::kKpEnter;
    default:
      return PcKey::kNone;
  }
}

// rxvt's lower-case arrows: Shift after CSI, Ctrl after SS3.
PcKey RxvtArrow(char c) {
  return c >= 'a' && c <= 'd' ? LetterKey(static_cast<char>(c - 'a' + 'A')) : PcKey::kNone;
}

// The key a code point names in the CSI u protocol.
std::optional<KeyEvent> CodePointKey(int code, KeyModifiers mods) {
  KeyEvent key;
  switch (code) {
    case 27:
      key = Key(PcKey::kEsc);
      break;
    case 13:
      key = Key(PcKey::kEnter);
      break;
    case 9:
      key = Key(PcKey::kTab);
      break;
    case 8:
    case 127:
      key = Key(PcKey::kBackspace);
      break;
    default: {
      if (code < 0x20 || code > 0x10FFFF) return std::nullopt;
      const auto c = FoldToCp437(static_cast<char32_t>(code));
      if (!c) return std::nullopt;
      key = KeyForCharacter(*c);
      break;
    }
  }
  key.shift |= mods.shift;
  key.ctrl |= mods.ctrl;
  key.alt |= mods.alt;
  return key;
}

bool Emit(PcKey key, KeyModifiers mods, std::vector<KeyEvent>& out) {
  if (key == PcKey::kNone) return false;
  out.push_back(Key(key, mods));
  return true;
}

}  // namespace

size_t KeyDecoder::DecodeText(std::string_view b, bool final, bool alt,
                              std::vector<KeyEvent>& out) {
  const auto c = static_cast<uint8_t>(b[0]);
  const bool after_cr = std::exchange(after_cr_, c == '\r');
  if (c == '\n') {
    if (after_cr && !alt) return 1;
    out.push_back(Key(PcKey::kEnter, {false, false, alt}));
    return 1;
  }
  size_t used = 1;
  uint8_t code = c;
  if (c >= 0x80 && utf8_) {
    const Utf8Step step = DecodeUtf8(b);
    if (step.kind == Utf8Step::kIncomplete) return final ? b.size() : 0;
    if (step.kind == Utf8Step::kMalformed) return step.length;  // not UTF-8: dropped
    used = step.length;
    const auto folded = FoldToCp437(step.code_point);
    if (!folded) return used;  // a character the PC cannot type
    code = *folded;
  }
  KeyEvent key = KeyForCharacter(code);
  key.alt |= alt;
  out.push_back(key);
  return used;
}

size_t KeyDecoder::DecodeEscape(std::string_view b, bool final, std::vector<KeyEvent>& out) {
  after_cr_ = false;
  if (b.size() == 1) {
    if (!final) return 0;
    out.push_back(Key(PcKey::kEsc));
    return 1;
  }
  const char second = b[1];
  if (second == '[') {
    // Linux console F1-F5: ESC [ [ A-E.
    if (b.size() >= 3 && b[2] == '[') {
      if (b.size() == 3) return final ? 3 : 0;
      const char c = b[3];
      if (c >= 'A' && c <= 'E')
        Emit(static_cast<PcKey>(static_cast<int>(PcKey::kF1) + (c - 'A')), {}, out);
      return 4;
    }
    // CSI: parameters, intermediates, a final byte.
    size_t i = 2;
    char prefix = 0;
    if (i < b.size() && (b[i] == '?' || b[i] == '<' || b[i] == '>' || b[i] == '=')) prefix = b[i++];
    std::array<int, 4> params{};
    int count = 0;
    int value = -1;
    bool sub = false;
    for (; i < b.size() && i < kMaxSequence; ++i) {
      const char c = b[i];
      if (c >= '0' && c <= '9') {
        if (!sub) value = std::min((std::max(value, 0)) * 10 + (c - '0'), 1'000'000);
        continue;
      }
      if (c == ';') {
        if (count < 4) params[count] = std::max(value, 0);
        ++count;
        value = -1;
        sub = false;
        continue;
      }
      if (c == ':') {  // sub-parameters: only the first counts
        sub = true;
        continue;
      }
      break;
    }
    if (i >= kMaxSequence) {  // overlong: dropped, up to its final byte
      skipping_ = true;
      return kMaxSequence;
    }
    if (i >= b.size()) {
      if (!final) return 0;
      if (b.size() == 2) {  // ESC [ alone: Alt+[
        out.push_back(Key(PcKey::kLeftBracket, {false, false, true}));
        return 2;
      }
      return b.size();  // an unfinished sequence: dropped
    }
    if (count < 4) params[count] = std::max(value, 0);
    ++count;
    const char c = b[i];
    // Intermediates (0x20-0x2F) then a final: rxvt's "$" ends a Shift key by itself.
    if (c >= 0x20 && c <= 0x2F && !(c == '$' && prefix == 0)) {
      size_t j = i;
      while (j < b.size() && j < kMaxSequence && static_cast<uint8_t>(b[j]) >= 0x20 &&
             static_cast<uint8_t>(b[j]) <= 0x2F) {
        ++j;
      }
      if (j >= kMaxSequence) {
        skipping_ = true;
        return kMaxSequence;
      }
      if (j >= b.size()) return final ? b.size() : 0;
      return j + 1;  // a sequence with intermediates: never a key here
    }
    if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) > 0x7E) return i;  // broken
    const size_t used = i + 1;
    if (prefix != 0) return used;  // terminal answers, mouse reports
    const int p1 = params[0];
    const KeyModifiers mods = Modifiers(count >= 2 ? params[1] : 1);
    switch (c) {
      case '~':
        if (p1 == 27 && count >= 3) {  // xterm's modifyOtherKeys: CSI 27 ; mods ; code ~
          if (const auto key = CodePointKey(params[2], mods)) out.push_back(*key);
          return used;
        }
        Emit(TildeKey(p1), mods, out);
        return used;
      case '^':  // rxvt: Ctrl, Ctrl+Shift, Shift
        Emit(TildeKey(p1), {false, true, false}, out);
        return used;
      case '@':
        Emit(TildeKey(p1), {true, true, false}, out);
        return used;
      case '$':
        Emit(TildeKey(p1), {true, false, false}, out);
        return used;
      case 'Z':
        Emit(PcKey::kTab, {true, mods.ctrl, mods.alt}, out);
        return used;
      case 'u':
        if (const auto key = CodePointKey(p1, mods)) out.push_back(*key);
        return used;
      default:
        break;
    }
    if (const PcKey arrow = RxvtArrow(c); arrow != PcKey::kNone) {
      Emit(arrow, {true, false, false}, out);
      return used;
    }
    if (c != 'M') Emit(LetterKey(c), mods, out);  // CSI M is a mouse report
    return used;
  }
  if (second == 'O') {
    if (b.size() == 2) {
      if (!final) return 0;
      out.push_back(Key(PcKey::kO, {true, false, true}));  // Alt+O
      return 2;
    }
    const char c = b[2];
    if (const PcKey arrow = RxvtArrow(c); arrow != PcKey::kNone) {
      Emit(arrow, {false, true, false}, out);
    } else {
      Emit(LetterKey(c), {}, out);
    }
    return 3;
  }
  if (second == kEsc) {
    // ESC ESC [ or ESC ESC O: rxvt's Alt with a sequence. Otherwise two Esc presses.
    if (b.size() == 2) {
      if (!final) return 0;
      out.push_back(Key(PcKey::kEsc));
      return 1;
    }
    if (b[2] != '[' && b[2] != 'O') {
      out.push_back(Key(PcKey::kEsc));
      return 1;
    }
    const size_t first = out.size();
    const size_t used = DecodeEscape(b.substr(1), final, out);
    if (used == 0) return 0;
    for (size_t k = first; k < out.size(); ++k) out[k].alt = true;
    return used + 1;
  }
  const size_t used = DecodeText(b.substr(1), final, true, out);
  return used == 0 ? 0 : used + 1;
}

size_t KeyDecoder::DecodeOne(std::string_view b, bool final, std::vector<KeyEvent>& out) {
  if (b[0] == kEsc) return DecodeEscape(b, final, out);
  return DecodeText(b, final, false, out);
}

void KeyDecoder::Drain(bool final, std::vector<KeyEvent>& out) {
  size_t at = 0;
  while (at < held_.size()) {
    if (skipping_) {
      const auto c = static_cast<uint8_t>(held_[at]);
      if (c >= 0x20 && c <= 0x7E) {
        ++at;
        skipping_ = c < 0x40;  // parameters and intermediates go on; a final byte ends it
        continue;
      }
      skipping_ = false;
    }
    const std::string_view rest(held_.data() + at, held_.size() - at);
    const size_t used = DecodeOne(rest.substr(0, std::min(rest.size(), kMaxSequence)), final, out);
    if (used == 0) break;
    at += used;
  }
  held_.erase(0, at);
}

void KeyDecoder::Feed(std::string_view bytes, std::vector<KeyEvent>& out) {
  // Decode straight from the input while nothing is held; hold only an unfinished tail.
  while (!bytes.empty()) {
    const size_t room = kMaxSequence - held_.size();
    const size_t take = std::min(bytes.size(), room == 0 ? size_t{1} : room);
    held_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    Drain(false, out);
    if (held_.size() >= kMaxSequence) {  // cannot complete within the limit: taken as it is
      const size_t used = DecodeOne(std::string_view(held_).substr(0, kMaxSequence), true, out);
      held_.erase(0, std::max<size_t>(used, 1));
    }
  }
}

void KeyDecoder::Flush(std::vector<KeyEvent>& out) { Drain(true, out); }

}  // namespace osb
