#include "music/opl_driver.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/machine.h"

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
  ASSERT_EQ(log.size(), 246u);  // 0x00 to 0xF5
  for (int r = 0; r <= 0xF5; ++r) EXPECT_EQ(log[r], RegValue(r, 0)) << r;
  // Two port writes per register and nothing else.
  EXPECT_EQ(machine.Now(), 246 * 2 * kMid90sPc.port_write);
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

// The datasheet's addresses, typed out here as a check on the register map: for each channel,
// its modulator and carrier at 0x20, 0x40, 0x60, 0x80 and 0xE0, then its own 0xC0 register.
TEST_F(OplDriverTest, LoadInstrumentWritesEachChannelsElevenRegistersInOrder) {
  constexpr int kRegisters[9][11] = {
      {0x20, 0x23, 0x40, 0x43, 0x60, 0x63, 0x80, 0x83, 0xE0, 0xE3, 0xC0},
      {0x21, 0x24, 0x41, 0x44, 0x61, 0x64, 0x81, 0x84, 0xE1, 0xE4, 0xC1},
      {0x22, 0x25, 0x42, 0x45, 0x62, 0x65, 0x82, 0x85, 0xE2, 0xE5, 0xC2},
      {0x28, 0x2B, 0x48, 0x4B, 0x68, 0x6B, 0x88, 0x8B, 0xE8, 0xEB, 0xC3},
      {0x29, 0x2C, 0x49, 0x4C, 0x69, 0x6C, 0x89, 0x8C, 0xE9, 0xEC, 0xC4},
      {0x2A, 0x2D, 0x4A, 0x4D, 0x6A, 0x6D, 0x8A, 0x8D, 0xEA, 0xED, 0xC5},
      {0x30, 0x33, 0x50, 0x53, 0x70, 0x73, 0x90, 0x93, 0xF0, 0xF3, 0xC6},
      {0x31, 0x34, 0x51, 0x54, 0x71, 0x74, 0x91, 0x94, 0xF1, 0xF4, 0xC7},
      {0x32, 0x35, 0x52, 0x55, 0x72, 0x75, 0x92, 0x95, 0xF2, 0xF5, 0xC8},
  };
  InstrumentRecord record;
  for (int n = 1; n <= 12; ++n) record.Element(n) = 0x10 + n;
  for (int ch = 0; ch < 9; ++ch) {
    log.clear();
    LoadInstrument(machine, ch, record);
    std::vector<RegValue> expected;  // elements 1 to 11; element 12 is never sent
    for (int k = 0; k < 11; ++k) expected.push_back({kRegisters[ch][k], 0x11 + k});
    EXPECT_EQ(log, expected) << "channel " << ch;
  }
}

TEST_F(OplDriverTest, NoteOnWritesFnumberLowThenKeyOnBlockAndFnumberHigh) {
  struct Case {
    int channel;
    float fnum, octave;
    int a0, b0;
  };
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
    EXPECT_EQ(log, (std::vector<RegValue>{{0xA0 + c.channel, c.a0}, {0xB0 + c.channel, c.b0}}))
        << "channel " << c.channel << " fnum " << c.fnum << " octave " << c.octave;
  }
}

TEST_F(OplDriverTest, NoteOffWritesZeroToB0OnlyEvenOnASilentChannel) {
  NoteOff(machine, 4);
  NoteOn(machine, 0, 0x241, 4);
  NoteOff(machine, 0);
  EXPECT_EQ(log, (std::vector<RegValue>{{0xB4, 0}, {0xA0, 0x41}, {0xB0, 0x32}, {0xB0, 0}}));
}

}  // namespace
}  // namespace osb
