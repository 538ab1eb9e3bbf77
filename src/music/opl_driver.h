// The only code that touches the sound chip: a YM3812 (OPL2) on an AdLib-compatible card,
// written through the register-select port 0x388 and the data port 0x389. Melodic mode only;
// the chip is never read, and the same writes go out whether or not a card answers.
//
// The registers it writes (opl2_registers.h has the map): each channel's two operators at
// 0x20, 0x40, 0x60, 0x80 and 0xE0, its feedback and connection at 0xC0, its pitch and key-on
// at 0xA0 and 0xB0. 0x01 (waveform-select enable), 0x08 and 0xBD (rhythm mode) are left at the
// 0 of OplReset.
//
// Values arrive as floats and are rounded to nearest, ties to even, before the low 8 bits of
// the integer reach a port. Every call is a machine check point: EscTrapped and QuitRequested
// pass straight through.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/opl2_registers.h"
#include "platform/show_face.h"

namespace osb {

// Round to nearest with ties to even, as every float-to-integer conversion of the show does.
inline int32_t RoundToInt32(float value) { return static_cast<int32_t>(std::lrint(value)); }

// The pitch and key-on fields of a note, each in its place in the register map's fields.
// 0xA0 + ch: the F-number's low 8 bits.
inline int32_t FnumberLowBits(float fnum) {
  return RoundToInt32(fnum) & opl2::field::kFnumberLow.mask();
}
// 0xB0 + ch, bits 1-0: the F-number's top bits, floor(fnum / 256). Not cut to the field.
inline int32_t FnumberHighBits(float fnum) {
  const float low_span = float{1 << opl2::field::kFnumberLow.width};
  return opl2::field::kFnumberHigh.Place(static_cast<int32_t>(std::floor(fnum / low_span)));
}
// 0xB0 + ch, bits 4-2: the block, octave x 4 rounded. Not cut to the field: an octave above 7
// would reach the key-on bit.
inline int32_t BlockBits(float octave) {
  return RoundToInt32(octave * float{opl2::field::kBlock.unit()});
}
// 0xB0 + ch, bit 5: key-on.
inline constexpr int32_t kKeyOnBits = opl2::field::kKeyOn.Encode(1);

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
