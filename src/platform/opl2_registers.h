// The YM3812 (OPL2) register map: every register fact the driver, the synthesizer, the VGM log
// and the tests use, written down once.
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

// Fields.
inline constexpr uint8_t kWaveSelectEnableBit = 0x20;  // kTest, bit 5
inline constexpr uint8_t kKeyOnBit = 0x20;             // kKeyOnBlockFnumberHigh, bit 5
inline constexpr int kBlockShift = 2;                  // kKeyOnBlockFnumberHigh, bits 4-2
inline constexpr uint8_t kBlockMask = 0x1C;
inline constexpr int kFnumberHighShift = 8;  // F-number bits 9-8 in bits 1-0
inline constexpr uint8_t kFnumberHighMask = 0x03;

// The key-on, block and F-number-high byte of a note, every field in range.
constexpr uint8_t KeyOnBlockFnumberHigh(bool key_on, int block, int fnumber) {
  return static_cast<uint8_t>((key_on ? kKeyOnBit : 0) | ((block << kBlockShift) & kBlockMask) |
                              ((fnumber >> kFnumberHighShift) & kFnumberHighMask));
}

// The pitch a channel sounds at: F-number * chip sample rate / 2^(20 - block).
constexpr double NoteHz(double fnumber, int block) {
  return fnumber * kChipSampleRateHz / static_cast<double>(1 << (20 - block));
}

constexpr bool IsWaveSelect(int reg) { return reg >= kWaveformSelect && reg < kWaveSelectEnd; }

}  // namespace osb::opl2
