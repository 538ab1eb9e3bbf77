/*
 * Turns instrument records and notes into register writes, which all go through OplWrite. Channel
 * registers are found by adding the channel number, operator registers by adding an offset looked
 * up per channel.
 */
#include "music/opl_driver.h"

#include "platform/ports.h"

namespace osb {

void OplWrite(ShowFace& machine, float reg, float value) {
  // The data port writes to whichever register was selected last, so the address must go first.
  machine.PortWrite(kOplAddressPort, RoundToInt32(reg) & 0xFF);
  machine.PortWrite(kOplDataPort, RoundToInt32(value) & 0xFF);
}

void OplReset(ShowFace& machine) {
  for (int reg = 0; reg <= opl2::kLastRegister; ++reg) OplWrite(machine, reg, 0);
}

void LoadInstrument(ShowFace& machine, int channel, const InstrumentRecord& record) {
  // m is the modulator's offset and c the carrier's; the record alternates between them in that
  // order.
  const int m = opl2::kOperatorOffset[channel];
  const int c = m + opl2::kCarrierOffset;
  OplWrite(machine, opl2::kTremoloVibratoSustainKsrMultiple + m, record.Element(1));
  OplWrite(machine, opl2::kTremoloVibratoSustainKsrMultiple + c, record.Element(2));
  OplWrite(machine, opl2::kKeyScaleLevelTotalLevel + m, record.Element(3));
  OplWrite(machine, opl2::kKeyScaleLevelTotalLevel + c, record.Element(4));
  OplWrite(machine, opl2::kAttackDecay + m, record.Element(5));
  OplWrite(machine, opl2::kAttackDecay + c, record.Element(6));
  OplWrite(machine, opl2::kSustainRelease + m, record.Element(7));
  OplWrite(machine, opl2::kSustainRelease + c, record.Element(8));
  OplWrite(machine, opl2::kWaveformSelect + m, record.Element(9));
  OplWrite(machine, opl2::kWaveformSelect + c, record.Element(10));
  OplWrite(machine, opl2::kFeedbackConnection + channel, record.Element(11));
}

void NoteOn(ShowFace& machine, int channel, float fnum, float octave) {
  // Key-on goes last, so the note starts with its low pitch bits in place. F-number 0x16B at
  // octave 3 sends 0x6B, then 0x0C | 0x01 | 0x20 = 0x2D.
  OplWrite(machine, opl2::field::kFnumberLow.reg + channel, FnumberLowBits(fnum));
  const int32_t key_on_block_fnumber_high = BlockBits(octave) | FnumberHighBits(fnum) | kKeyOnBits;
  OplWrite(machine, opl2::field::kKeyOn.reg + channel, key_on_block_fnumber_high);
}

void NoteOff(ShowFace& machine, int channel) {
  // 0xA0 + ch keeps its value, so the release sounds at block 0 with only the low F-number bits.
  OplWrite(machine, opl2::kKeyOnBlockFnumberHigh + channel, 0);
}

}  // namespace osb
