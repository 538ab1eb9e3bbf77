#include "music/step_player.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "platform/opl2_registers.h"

namespace osb {
namespace {

using RegValue = std::pair<int, int>;

class StepPlayerTest : public ::testing::Test {
 protected:
  explicit StepPlayerTest(MachineSettings settings = {}) : machine(settings) {
    machine.SubscribeOpl([this](const OplRegisterWrite& w) { log.push_back({w.reg, w.value}); });
    ReadSongHeader(song);
    PreRenderSong(song);
  }

  std::vector<RegValue> Play(int step) {
    log.clear();
    PlayStep(machine, song, step);
    return log;
  }

  // Leaves the machine just after a tick edge.
  void WaitForTickEdge() {
    const int byte = machine.BiosTickByte();
    while (machine.BiosTickByte() == byte) {
    }
  }

  Machine machine;
  SongState song{};
  std::vector<RegValue> log;
};

// A step keys off the channels whose F-number changes, then writes every channel's note
// (register=value, in hex).
TEST_F(StepPlayerTest, AStepKeysOffWhereTheNoteChangesThenWritesAllFourNotes) {
  struct Case {
    const char* name;
    int step;
    std::string writes;
  };
  const Case cases[] = {
      {"step 1 changes every channel", 1,
       "B0=00 B1=00 B2=00 B3=00 A0=98 B0=2D A1=6B B1=25 A2=6B B2=25 A3=6B B3=25"},
      {"step 69 ends the melody: keyed on again at F-number 0", 69,
       "B0=00 A0=00 B0=20 A1=02 B1=32 A2=81 B2=25 A3=02 B3=32"},
      {"step 70 changes nothing", 70, "A0=00 B0=20 A1=02 B1=32 A2=81 B2=25 A3=02 B3=32"},
  };
  for (const Case& c : cases) {
    std::string writes;
    for (const auto& [reg, value] : Play(c.step)) {
      char text[8];
      std::snprintf(text, sizeof text, " %02X=%02X", reg & 0xFF, value & 0xFF);
      writes += text;
    }
    EXPECT_EQ(writes.substr(1), c.writes) << c.name;
  }
}

TEST_F(StepPlayerTest, TheWholeSongKeysOffOnlyWhereTheFnumberChanges) {
  std::vector<int> offs[4];
  for (int s = 1; s <= 87; ++s) {
    const std::vector<RegValue> writes = Play(s);
    ASSERT_GE(writes.size(), 8u) << s;
    const size_t n_off = writes.size() - 8;
    for (size_t k = 0; k < n_off; ++k) {
      ASSERT_EQ(writes[k].second, 0) << s;
      offs[writes[k].first - opl2::kKeyOnBlockFnumberHigh].push_back(s);
    }
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(writes[n_off + 2 * c].first, opl2::kFnumberLow + c) << s;
      EXPECT_EQ(writes[n_off + 2 * c + 1].first, opl2::kKeyOnBlockFnumberHigh + c) << s;
      EXPECT_TRUE(writes[n_off + 2 * c + 1].second & opl2::field::kKeyOn.mask()) << s;
    }
  }
  const std::vector<int> accompaniment = {1, 9, 17, 25, 33, 41, 49, 57, 64, 72};
  EXPECT_EQ(offs[1], accompaniment);
  EXPECT_EQ(offs[3], accompaniment);
  EXPECT_EQ(offs[2], (std::vector<int>{1, 9}));
  EXPECT_EQ(offs[0].back(), 69);
  EXPECT_EQ(offs[0].size(), 52u);  // one per melody note (two pairs repeat) and the final rest
}

TEST_F(StepPlayerTest, AStepStartedOnATickEdgeLastsThreeTicks) {
  WaitForTickEdge();
  const int64_t start = machine.Now();
  const int64_t e1 = machine.clock().NextTickEdgeAfter(start);
  const int64_t e3 = machine.clock().NextTickEdgeAfter(machine.clock().NextTickEdgeAfter(e1));
  Play(70);
  // Ends at the first poll that sees the third tick after t0.
  EXPECT_GE(machine.Now(), e3);
  EXPECT_LT(machine.Now(), e3 + kMid90sPc.clock_seconds);
  EXPECT_NEAR(machine.Now() - start, 164'776, 30);
}

// A step whose t0 is read at a given tick of the BIOS day lasts three ticks, wherever midnight
// falls in it: the clock's day is 1,573,040 ticks, about 0.15 s short of 86,400 s, so a
// reading after the rollover must be counted on from that day, not from 86,400.
TEST(StepAcrossMidnightTest, LastsThreeTicksWhereverTheRolloverFalls) {
  struct Case {
    const char* name;
    int64_t t0_tick;  // the tick count when t0 is read
  };
  const Case cases[] = {
      {"two ticks before the last", kTicksPerDay - 3},
      {"one tick before the last", kTicksPerDay - 2},
      {"at the last tick, the rollover right after t0", kTicksPerDay - 1},
      {"at 00:00:00", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Power on just after the edge of the tick before, then start on the next edge.
    const int64_t before = (c.t0_tick + kTicksPerDay - 1) % kTicksPerDay;
    const int64_t edge_us = (before * kPitDivisor * kMicrosPerSecond + kPitHz - 1) / kPitHz;
    Machine machine(MachineSettings{.power_on_time_of_day_us = edge_us + 1'000});
    // A wait that missed midnight would run on for a day; stop the run long before that.
    machine.At(2 * kMicrosPerSecond, [&machine] { machine.RequestQuit(); });
    SongState song{};
    ReadSongHeader(song);
    PreRenderSong(song);
    const int byte = machine.BiosTickByte();
    while (machine.BiosTickByte() == byte) {
    }
    ASSERT_EQ(machine.clock().Ticks(), c.t0_tick);
    const int64_t start = machine.Now();
    PlayStep(machine, song, 70);
    EXPECT_NEAR(machine.Now() - start, 164'776, 30);
  }
}

}  // namespace
}  // namespace osb
