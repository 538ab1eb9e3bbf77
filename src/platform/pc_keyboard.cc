#include "platform/pc_keyboard.h"

namespace osb {

namespace {

constexpr std::optional<BiosKeystroke> FromWord(uint16_t word) {
  if (word == 0) return std::nullopt;
  return BiosKeystroke{static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
}

}  // namespace

PcKey KeyWithScan(uint8_t scan, bool e0) {
  for (const PcKeyInfo& k : kPcKeys) {
    if (k.key != PcKey::kNone && k.scan == scan && k.e0 == e0) return k.key;
  }
  return PcKey::kNone;
}

std::optional<BiosKeystroke> BiosKeystrokeFor(PcKey key, KeyModifiers mods, KeyLocks locks) {
  const PcKeyInfo& k = KeyInfo(key);
  if (mods.alt) return FromWord(k.alt);
  if (mods.ctrl) return FromWord(k.ctrl);
  bool shifted = mods.shift;
  if (k.kind == PcKeyKind::kLetter) shifted = shifted != locks.caps_lock;
  if (k.kind == PcKeyKind::kKeypad) shifted = shifted != locks.num_lock;
  return FromWord(shifted ? k.shifted : k.plain);
}

std::optional<UsKeystroke> UsKeystrokeFor(uint8_t cp437) {
  // Key by key in scan order, each key's plain, Shift and Ctrl forms in turn: that order puts
  // the main block before the keypad and the plain Tab, Enter and Esc before Ctrl+I, M and [.
  for (const PcKeyInfo& k : kPcKeys) {
    if (k.e0 || (k.kind != PcKeyKind::kKey && k.kind != PcKeyKind::kLetter)) continue;
    const auto types = [&](uint16_t word) { return word != 0 && (word & 0xFF) == cp437; };
    if (types(k.plain)) return UsKeystroke{k.key, {}};
    if (types(k.shifted)) return UsKeystroke{k.key, {.shift = true}};
    if (types(k.ctrl)) return UsKeystroke{k.key, {.ctrl = true}};
  }
  return std::nullopt;
}

}  // namespace osb
