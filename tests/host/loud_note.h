// Test fixtures: OPL2 voices and notes as register writes, addressed through the register map.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/opl2_registers.h"
#include "platform/opl_write.h"

namespace osb {

// A voice's eleven register bytes, in the driver's order: modulator then carrier for 0x20,
// 0x40, 0x60, 0x80 and 0xE0, then the channel's feedback and connection.
using Voice = uint8_t[11];

// Writes `voice` into `channel`'s registers at `at_us`.
inline void LoadVoice(std::vector<OplRegisterWrite>& w, int64_t at_us, int channel,
                      const Voice& voice) {
  const int m = opl2::kOperatorOffset[channel];
  const int bases[5] = {opl2::kTremoloVibratoSustainKsrMultiple, opl2::kKeyScaleLevelTotalLevel,
                        opl2::kAttackDecay, opl2::kSustainRelease, opl2::kWaveformSelect};
  for (int k = 0; k < 5; ++k) {
    w.push_back({at_us, static_cast<uint8_t>(bases[k] + m), voice[2 * k]});
    w.push_back(
        {at_us, static_cast<uint8_t>(bases[k] + m + opl2::kCarrierOffset), voice[2 * k + 1]});
  }
  w.push_back({at_us, static_cast<uint8_t>(opl2::kFeedbackConnection + channel), voice[10]});
}

// The key-on, block and F-number-high byte of a note, every field in range.
constexpr uint8_t KeyOnBlockFnumberHigh(bool key_on, int block, int fnumber) {
  using namespace opl2::field;
  return kKeyOn.Encode(key_on ? 1 : 0) | kBlock.Encode(block) |
         kFnumberHigh.Encode(fnumber >> kFnumberLow.width);
}

// Sets `channel`'s pitch and its key-on bit at `at_us`.
inline void KeyNote(std::vector<OplRegisterWrite>& w, int64_t at_us, int channel, bool on,
                    int block, int fnumber) {
  w.push_back({at_us, static_cast<uint8_t>(opl2::kFnumberLow + channel),
               opl2::field::kFnumberLow.Encode(fnumber)});
  w.push_back({at_us, static_cast<uint8_t>(opl2::kKeyOnBlockFnumberHigh + channel),
               KeyOnBlockFnumberHigh(on, block, fnumber)});
}

// One loud note on channel 0: set up and keyed on at `on_us`, keyed off at `off_us`.
inline std::vector<OplRegisterWrite> LoudNote(int64_t on_us, int64_t off_us) {
  constexpr Voice kLoud = {0x01, 0x01, 0x10, 0x00, 0xF4, 0xF4, 0x77, 0x77, 0x00, 0x00, 0x01};
  std::vector<OplRegisterWrite> w;
  LoadVoice(w, on_us, 0, kLoud);
  KeyNote(w, on_us, 0, true, 4, 0x198);
  w.push_back({off_us, opl2::kKeyOnBlockFnumberHigh, KeyOnBlockFnumberHigh(false, 4, 0x198)});
  return w;
}

}  // namespace osb
