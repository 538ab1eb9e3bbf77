// The YM3812 (OPL2) register map, written down once: the registers, each field as data (its
// register, shift and width, kFields), the operator offsets and the chip's clock. The driver
// encodes the pitch and key-on with it, the synthesizer decodes the wave-select gate with it,
// the VGM log takes the chip's clock from it, and the tests build their writes from it.
//
//   reg          bits 7 ... 0                                  per
//   0x01         - - W - - - - -   W wave-select enable         chip (test register)
//   0x08         C N - - - - - -   C CSM, N note select          chip
//   0x20-0x35    T V S K M M M M   tremolo, vibrato, sustaining  operator
//                                  envelope, key-scale rate, frequency multiple
//   0x40-0x55    L L A A A A A A   key-scale level, total level  operator
//   0x60-0x75    A A A A D D D D   attack rate, decay rate       operator
//   0x80-0x95    S S S S R R R R   sustain level, release rate   operator
//   0xA0-0xA8    F F F F F F F F   F-number, low 8 bits          channel
//   0xB0-0xB8    - - K B B B F F   key-on, block, F-number high  channel
//   0xBD         D V R B S T C H   depths, rhythm mode, drums    chip
//   0xC0-0xC8    - - - - F F F C   feedback, connection          channel
//   0xE0-0xF5    - - - - - - W W   waveform select               operator
//
// An operator register is its base plus the operator's offset; a channel's two operators are
// its modulator (kOperatorOffset[ch]) and its carrier, kCarrierOffset further on. A channel
// register is its base plus the channel. The waveform selects act only while the enable bit is
// set: with it clear the chip plays sines but keeps the selects.
#pragma once

#include <cstdint>

namespace osb::opl2 {

// The chip's master clock on an AdLib card (the NTSC colour burst), as VGM players want it.
inline constexpr uint32_t kChipClockHz = 3'579'545;
// The chip computes one output sample every 72 clocks, about 49,716 a second.
inline constexpr double kChipSampleRateHz = kChipClockHz / 72.0;

inline constexpr int kChannels = 9;  // melodic mode

// Chip registers.
inline constexpr int kTest = 0x01;
inline constexpr int kCsmNoteSelect = 0x08;
inline constexpr int kDepthRhythm = 0xBD;
inline constexpr int kLastRegister = 0xF5;  // the highest register there is
inline constexpr int kRegisterCount = kLastRegister + 1;

// Operator register bases.
inline constexpr int kTremoloVibratoSustainKsrMultiple = 0x20;
inline constexpr int kKeyScaleLevelTotalLevel = 0x40;
inline constexpr int kAttackDecay = 0x60;
inline constexpr int kSustainRelease = 0x80;
inline constexpr int kWaveformSelect = 0xE0;

// Channel register bases.
inline constexpr int kFnumberLow = 0xA0;
inline constexpr int kKeyOnBlockFnumberHigh = 0xB0;
inline constexpr int kFeedbackConnection = 0xC0;

// Each channel's modulator within an operator register block; its carrier is 3 further on.
inline constexpr int kOperatorOffset[kChannels] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
inline constexpr int kCarrierOffset = 3;

// The waveform-select registers, one per operator: [kWaveformSelect, kWaveSelectEnd).
inline constexpr int kWaveSelectEnd = kLastRegister + 1;
inline constexpr int kWaveSelectCount = kWaveSelectEnd - kWaveformSelect;

// A field of a register: `width` bits from bit `shift` up, in the register `reg` (a register
// base, for the per-channel and per-operator registers). Every field the bit diagram above
// names is one row of kFields below; what encodes or decodes a field reads it from its row.
struct Field {
  int reg;
  int shift;
  int width;

  constexpr int mask() const { return ((1 << width) - 1) << shift; }
  // The field's lowest bit: a value times this is the value in the field's place.
  constexpr int unit() const { return 1 << shift; }
  // `value` in the field's place, the rest of the byte 0; a value too wide is cut to the field.
  constexpr uint8_t Encode(int value) const {
    return static_cast<uint8_t>((value << shift) & mask());
  }
  // `value` in the field's place, not cut: what is too wide reaches the bits above the field,
  // as the period driver's arithmetic lets it.
  constexpr int32_t Place(int32_t value) const { return value * unit(); }
  constexpr int Decode(int byte) const { return (byte & mask()) >> shift; }
};

namespace field {

inline constexpr Field kWaveSelectEnable{kTest, 5, 1};
inline constexpr Field kCsm{kCsmNoteSelect, 7, 1};
inline constexpr Field kNoteSelect{kCsmNoteSelect, 6, 1};

inline constexpr Field kTremolo{kTremoloVibratoSustainKsrMultiple, 7, 1};
inline constexpr Field kVibrato{kTremoloVibratoSustainKsrMultiple, 6, 1};
inline constexpr Field kSustaining{kTremoloVibratoSustainKsrMultiple, 5, 1};
inline constexpr Field kKeyScaleRate{kTremoloVibratoSustainKsrMultiple, 4, 1};
inline constexpr Field kMultiple{kTremoloVibratoSustainKsrMultiple, 0, 4};
inline constexpr Field kKeyScaleLevel{kKeyScaleLevelTotalLevel, 6, 2};
inline constexpr Field kTotalLevel{kKeyScaleLevelTotalLevel, 0, 6};
inline constexpr Field kAttackRate{kAttackDecay, 4, 4};
inline constexpr Field kDecayRate{kAttackDecay, 0, 4};
inline constexpr Field kSustainLevel{kSustainRelease, 4, 4};
inline constexpr Field kReleaseRate{kSustainRelease, 0, 4};
inline constexpr Field kWaveform{kWaveformSelect, 0, 2};

// A channel's F-number is 10 bits: the low 8 in kFnumberLow, the top 2 in kFnumberHigh.
inline constexpr Field kFnumberLow{osb::opl2::kFnumberLow, 0, 8};
inline constexpr Field kKeyOn{kKeyOnBlockFnumberHigh, 5, 1};
inline constexpr Field kBlock{kKeyOnBlockFnumberHigh, 2, 3};
inline constexpr Field kFnumberHigh{kKeyOnBlockFnumberHigh, 0, 2};
inline constexpr Field kFeedback{kFeedbackConnection, 1, 3};
inline constexpr Field kConnection{kFeedbackConnection, 0, 1};

inline constexpr Field kTremoloDepth{kDepthRhythm, 7, 1};
inline constexpr Field kVibratoDepth{kDepthRhythm, 6, 1};
inline constexpr Field kRhythm{kDepthRhythm, 5, 1};
inline constexpr Field kBassDrum{kDepthRhythm, 4, 1};
inline constexpr Field kSnareDrum{kDepthRhythm, 3, 1};
inline constexpr Field kTomTom{kDepthRhythm, 2, 1};
inline constexpr Field kCymbal{kDepthRhythm, 1, 1};
inline constexpr Field kHiHat{kDepthRhythm, 0, 1};

}  // namespace field

inline constexpr Field kFields[] = {
    field::kWaveSelectEnable, field::kCsm,          field::kNoteSelect,
    field::kTremolo,          field::kVibrato,      field::kSustaining,
    field::kKeyScaleRate,     field::kMultiple,     field::kKeyScaleLevel,
    field::kTotalLevel,       field::kAttackRate,   field::kDecayRate,
    field::kSustainLevel,     field::kReleaseRate,  field::kWaveform,
    field::kFnumberLow,       field::kKeyOn,        field::kBlock,
    field::kFnumberHigh,      field::kFeedback,     field::kConnection,
    field::kTremoloDepth,     field::kVibratoDepth, field::kRhythm,
    field::kBassDrum,         field::kSnareDrum,    field::kTomTom,
    field::kCymbal,           field::kHiHat};

// The fields of a register lie inside its byte and never share a bit.
constexpr bool FieldsFitTheirRegisters() {
  for (const Field& f : kFields) {
    if (f.width < 1 || f.shift < 0 || f.shift + f.width > 8) return false;
    for (const Field& g : kFields) {
      if (&f != &g && f.reg == g.reg && (f.mask() & g.mask()) != 0) return false;
    }
  }
  return true;
}
static_assert(FieldsFitTheirRegisters());

constexpr bool IsWaveSelect(int reg) { return reg >= kWaveformSelect && reg < kWaveSelectEnd; }

}  // namespace osb::opl2
