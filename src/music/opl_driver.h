// The only code that touches the sound chip: a YM3812 (OPL2) on an AdLib-compatible card,
// written through the register-select port 0x388 and the data port 0x389. Melodic mode only;
// the chip is never read, and the same writes go out whether or not a card answers.
//
// Registers this program writes (YM3812 bit layout):
//
//   Operator registers, at base + OperatorOffset[ch] (modulator) or + 3 more (carrier):
//     0x20  bit 7 tremolo, bit 6 vibrato, bit 5 sustaining envelope, bit 4 key-scale rate,
//           bits 3-0 frequency multiple
//     0x40  bits 7-6 key-scale level, bits 5-0 total level (attenuation)
//     0x60  bits 7-4 attack rate, bits 3-0 decay rate
//     0x80  bits 7-4 sustain level, bits 3-0 release rate
//     0xE0  bits 1-0 waveform select
//   Channel registers, at base + ch:
//     0xA0  bits 7-0 F-number low
//     0xB0  bit 5 key-on, bits 4-2 block (octave), bits 1-0 F-number high
//     0xC0  bits 3-1 feedback, bit 0 connection
//   Left at the 0 of OplReset: 0x01 (waveform-select enable), 0x08, 0xBD (rhythm mode).
//
// Values arrive as floats and are rounded to nearest, ties to even, before the low 8 bits of
// the integer reach a port. Every call is a machine check point: EscTrapped and QuitRequested
// pass straight through.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/show_face.h"

namespace osb {

// Round to nearest with ties to even, as every float-to-integer conversion of the show does.
inline int32_t RoundToInt32(float value) { return static_cast<int32_t>(std::lrint(value)); }

// Register bases.
inline constexpr int kTremoloVibratoSustainKsrMultiple = 0x20;
inline constexpr int kKeyScaleLevelTotalLevel = 0x40;
inline constexpr int kAttackDecay = 0x60;
inline constexpr int kSustainRelease = 0x80;
inline constexpr int kWaveformSelect = 0xE0;
inline constexpr int kCarrierFromModulator = 3;  // carrier operator = modulator offset + 3
inline constexpr int kFnumberLow = 0xA0;
inline constexpr int kKeyOnBlockFnumberHigh = 0xB0;
inline constexpr int kFeedbackConnection = 0xC0;
inline constexpr int kLastRegister = 0xF5;

// 0xB0 + ch, bit 5.
inline constexpr int32_t kKeyOnBit = 0x20;

// 0xA0 + ch: the F-number's low 8 bits.
inline int32_t FnumberLowBits(float fnum) { return RoundToInt32(fnum) & 0xFF; }
// 0xB0 + ch, bits 1-0: the F-number's top bits, floor(fnum / 256).
inline int32_t FnumberHighBits(float fnum) {
  return static_cast<int32_t>(std::floor(fnum / 256.0f));
}
// 0xB0 + ch, bits 4-2: the block. Not masked: an octave above 7 would reach the key-on bit.
inline int32_t BlockBits(float octave) { return RoundToInt32(octave * 4.0f); }

// Offset of each melodic channel's modulator within an operator register block.
inline constexpr int OperatorOffset[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};

// Twelve register bytes, elements 1 to 12 (element 12 is carried but never written).
struct InstrumentRecord {
  float elements[12];

  float& Element(int n) { return elements[n - 1]; }
  float Element(int n) const { return elements[n - 1]; }
};

// One register write: the rounded register number to 0x388, then the rounded value to 0x389.
void OplWrite(ShowFace& machine, float reg, float value);

// Writes 0 to every register 0x00 to 0xF5, lowest first: 246 writes.
void OplReset(ShowFace& machine);

// Programs the channel's two operators (elements 1-10) and its feedback/connection register
// (element 11): eleven writes. Leaves 0xA0 + ch and 0xB0 + ch alone. Channel 0-8.
void LoadInstrument(ShowFace& machine, int channel, const InstrumentRecord& record);

// Sets the channel's pitch and keys it on: 0xA0 + ch, then 0xB0 + ch.
void NoteOn(ShowFace& machine, int channel, float fnum, float octave);

// Writes 0 to 0xB0 + ch: key-off (block and F-number high cleared with it).
void NoteOff(ShowFace& machine, int channel);

}  // namespace osb
