/*
 * Checks the OPL2 driver by recording each register write it makes on an emulated machine and
 * comparing register numbers, values and order with expected lists. The fixture subscribes to the
 * machine's OPL writes and appends each one to a shared log as a (register, value) pair. Tests
 * that loop over cases clear the log before each call, so a comparison sees the writes of one
 * call; the others compare everything logged since the fixture was built.
 */
#include "music/opl_driver.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/machine.h"
#include "platform/opl2_registers.h"

namespace osb {
namespace {

using RegValue = std::pair<int, int>;

class OplDriverTest : public ::testing::Test {
 protected:
  // The callback captures the fixture's address and so appends to this test's own log. It is
  // registered in the body, when both members already exist.
  OplDriverTest() {
    machine.SubscribeOpl([this](const OplRegisterWrite& w) { log.push_back({w.reg, w.value}); });
  }
  Machine machine;
  std::vector<RegValue> log;
};

TEST_F(OplDriverTest, ResetZeroesEveryRegisterInOrderWithoutWaits) {
  OplReset(machine);
  // An ASSERT, because a shorter log would make the loop below read past its end.
  ASSERT_EQ(log.size(), size_t{opl2::kRegisterCount});
  for (int r = 0; r <= opl2::kLastRegister; ++r) EXPECT_EQ(log[r], RegValue(r, 0)) << r;
  // Two port writes per register and nothing else.
  EXPECT_EQ(machine.Now(), opl2::kRegisterCount * 2 * kMid90sPc.port_write);
}

TEST_F(OplDriverTest, WriteRoundsToNearestEvenAndSendsTheLow8Bits) {
  struct Case {
    float reg, value;
    RegValue sent;
  };
  // Ties go to the even neighbour in register and value alike: 32.5 becomes 32, 33.5 becomes 34.
  // 0x1B0 and 256 lose their ninth bit, and -1 is sent as 0xFF.
  for (const Case& c :
       {Case{0x20, 0xF1, {0x20, 0xF1}}, Case{32.5f, 2.5f, {32, 2}}, Case{33.5f, 3.5f, {34, 4}},
        Case{0x1B0, 256, {0xB0, 0}}, Case{0xA0, -1, {0xA0, 0xFF}}, Case{0xC0, 6.49f, {0xC0, 6}}}) {
    log.clear();
    OplWrite(machine, c.reg, c.value);
    EXPECT_EQ(log, std::vector<RegValue>{c.sent}) << c.reg << " " << c.value;
  }
}

// The datasheet's addresses, typed out once here as a check on the register map.
TEST_F(OplDriverTest, LoadInstrumentOnChannel3WritesElevenRegistersInOrder) {
  InstrumentRecord record;
  // Each element gets its own value, 0x11 to 0x1C, so a swapped or extra write shows in the log.
  for (int n = 1; n <= 12; ++n) record.Element(n) = 0x10 + n;
  LoadInstrument(machine, 3, record);
  EXPECT_EQ(log, (std::vector<RegValue>{{0x28, 0x11},
                                        {0x2B, 0x12},
                                        {0x48, 0x13},
                                        {0x4B, 0x14},
                                        {0x68, 0x15},
                                        {0x6B, 0x16},
                                        {0x88, 0x17},
                                        {0x8B, 0x18},
                                        {0xE8, 0x19},
                                        {0xEB, 0x1A},
                                        {0xC3, 0x1B}}));  // element 12 is never sent
}

TEST_F(OplDriverTest, LoadInstrumentAddressesEachChannelsOperatorsAndItsOwnC0Register) {
  const InstrumentRecord record{};
  for (int ch = 0; ch < opl2::kChannels; ++ch) {
    log.clear();
    LoadInstrument(machine, ch, record);
    ASSERT_EQ(log.size(), 11u);
    // Operator registers go by operator offset, not channel number: channel 3 has offset 8, hence
    // 0x28 and 0x2B, but its feedback register is 0xC0 + 3.
    const int m = opl2::kOperatorOffset[ch];
    const int c = m + opl2::kCarrierOffset;
    const int regs[11] = {opl2::kTremoloVibratoSustainKsrMultiple + m,
                          opl2::kTremoloVibratoSustainKsrMultiple + c,
                          opl2::kKeyScaleLevelTotalLevel + m,
                          opl2::kKeyScaleLevelTotalLevel + c,
                          opl2::kAttackDecay + m,
                          opl2::kAttackDecay + c,
                          opl2::kSustainRelease + m,
                          opl2::kSustainRelease + c,
                          opl2::kWaveformSelect + m,
                          opl2::kWaveformSelect + c,
                          opl2::kFeedbackConnection + ch};
    for (int k = 0; k < 11; ++k) EXPECT_EQ(log[k].first, regs[k]) << "channel " << ch;
  }
}

TEST_F(OplDriverTest, NoteOnWritesFnumberLowThenKeyOnBlockAndFnumberHigh) {
  struct Case {
    int channel;
    float fnum, octave;
    int a0, b0;
  };
  // b0 is 0x20 | octave * 4 | the F-number's high bits: 0x241 in octave 4 gives 0x20 | 0x10 | 0x02
  // = 0x32. For 255.5 the low byte comes from 256 and is 0, while 255.5 / 256 floors to 0.
  const Case cases[] = {
      {0, 0x241, 4, 0x41, 0x32},
      {0, 0x16B, 3, 0x6B, 0x2D},
      {2, 0, 0, 0x00, 0x20},       // keyed on at F-number 0: silent
      {8, 0x3FF, 7, 0xFF, 0x3F},   // every field full
      {1, 0x16B, 8, 0x6B, 0x21},   // octave not masked: block 8 lands on the key-on bit
      {1, 0x16B, 64, 0x6B, 0x21},  // 256 | 1 | 32, low 8 bits
      {0, 362.5f, 1, 0x6A, 0x25},  // F-number ties round to even...
      {0, 363.5f, 1, 0x6C, 0x25},
      {0, 255.5f, 0, 0x00, 0x20},      // ...while its high bits are floored
      {0, 0x198, 0.625f, 0x98, 0x23},  // octave * 4 = 2.5 -> 2
      {0, 0x198, 0.875f, 0x98, 0x25},  // 3.5 -> 4
  };
  for (const Case& c : cases) {
    log.clear();
    NoteOn(machine, c.channel, c.fnum, c.octave);
    EXPECT_EQ(log, (std::vector<RegValue>{{opl2::kFnumberLow + c.channel, c.a0},
                                          {opl2::kKeyOnBlockFnumberHigh + c.channel, c.b0}}))
        << "channel " << c.channel << " fnum " << c.fnum << " octave " << c.octave;
  }
}

TEST_F(OplDriverTest, NoteOffWritesZeroToB0OnlyEvenOnASilentChannel) {
  NoteOff(machine, 4);
  NoteOn(machine, 0, 0x241, 4);
  NoteOff(machine, 0);
  constexpr int kB0 = opl2::kKeyOnBlockFnumberHigh;
  // The log spans all three calls. The final 0 clears the block and high F-number bits along with
  // key-on, while the low byte 0x41 stays in its register.
  EXPECT_EQ(
      log, (std::vector<RegValue>{{kB0 + 4, 0}, {opl2::kFnumberLow, 0x41}, {kB0, 0x32}, {kB0, 0}}));
}

}  // namespace
}  // namespace osb
