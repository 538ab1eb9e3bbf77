#include "music/opl_driver.h"

#include "platform/ports.h"

namespace osb {

void OplWrite(ShowFace& machine, float reg, float value) {
  machine.PortWrite(kOplAddressPort, RoundToInt32(reg) & 0xFF);
  machine.PortWrite(kOplDataPort, RoundToInt32(value) & 0xFF);
}

void OplReset(ShowFace& machine) {
  for (int reg = 0; reg <= kLastRegister; ++reg) OplWrite(machine, reg, 0);
}

void LoadInstrument(ShowFace& machine, int channel, const InstrumentRecord& record) {
  const int m = OperatorOffset[channel];
  const int c = m + kCarrierFromModulator;
  OplWrite(machine, kTremoloVibratoSustainKsrMultiple + m, record.Element(1));
  OplWrite(machine, kTremoloVibratoSustainKsrMultiple + c, record.Element(2));
  OplWrite(machine, kKeyScaleLevelTotalLevel + m, record.Element(3));
  OplWrite(machine, kKeyScaleLevelTotalLevel + c, record.Element(4));
  OplWrite(machine, kAttackDecay + m, record.Element(5));
  OplWrite(machine, kAttackDecay + c, record.Element(6));
  OplWrite(machine, kSustainRelease + m, record.Element(7));
  OplWrite(machine, kSustainRelease + c, record.Element(8));
  OplWrite(machine, kWaveformSelect + m, record.Element(9));
  OplWrite(machine, kWaveformSelect + c, record.Element(10));
  OplWrite(machine, kFeedbackConnection + channel, record.Element(11));
}

void NoteOn(ShowFace& machine, int channel, float fnum, float octave) {
  OplWrite(machine, kFnumberLow + channel, FnumberLowBits(fnum));
  const int32_t key_on_block_fnumber_high = BlockBits(octave) | FnumberHighBits(fnum) | kKeyOnBit;
  OplWrite(machine, kKeyOnBlockFnumberHigh + channel, key_on_block_fnumber_high);
}

void NoteOff(ShowFace& machine, int channel) {
  OplWrite(machine, kKeyOnBlockFnumberHigh + channel, 0);
}

}  // namespace osb
