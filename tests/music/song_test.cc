#include "music/song.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "golden.h"
#include "opl2_pitch.h"
#include "platform/machine.h"
#include "platform/opl2_registers.h"

namespace osb {
namespace {

class SongTest : public ::testing::Test {
 protected:
  SongTest() {
    ReadSongHeader(song);
    length = PreRenderSong(song);
  }

  // Steps s in [from, to] of channel c hold (fnum, octave).
  void ExpectRun(int c, int from, int to, float fnum, float octave) {
    for (int s = from; s <= to; ++s) {
      EXPECT_EQ(song.StepFnum[s][c], fnum) << "channel " << c << " step " << s;
      EXPECT_EQ(song.StepOctave[s][c], octave) << "channel " << c << " step " << s;
    }
  }

  // The steps of the song at which channel c's F-number differs from the step before.
  std::vector<int> Changes(int c) const {
    std::vector<int> steps;
    for (int s = 1; s <= length; ++s) {
      if (song.StepFnum[s][c] != song.StepFnum[s - 1][c]) steps.push_back(s);
    }
    return steps;
  }

  SongState song{};
  int length = 0;
};

// The header's two instruments, as the chip receives them when the show loads the melody on
// channel 0 and the accompaniment on channels 1 to 3 (register=value in hex, one line a channel).
TEST(SongHeaderTest, LoadsTheTwoInstrumentsAndStopsAtTrack0) {
  SongState song{};
  ReadSongHeader(song);
  EXPECT_EQ(song.cursor, 36);
  Machine machine;
  std::string writes;
  machine.SubscribeOpl([&writes](const OplRegisterWrite& w) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X=%02X ", w.reg, w.value);
    writes += text;
  });
  for (int channel = 0; channel <= 3; ++channel) {
    LoadInstrument(machine, channel, channel == 0 ? song.melody : song.accompaniment);
    writes.back() = '\n';
  }
  EXPECT_TRUE(MatchesFixture("song_instruments.txt", writes));
}

// The F-number table: 0 for silence, then the twelve semitones from C sharp to C, equally
// tempered, with A (entry 9) at 440 Hz in block 4 (the OPL2's 49,716 Hz clock, 2^20 steps).
TEST(SongHeaderTest, TheFnumberTableIsTwelveEquallyTemperedSemitones) {
  SongState song{};
  ReadSongHeader(song);
  EXPECT_EQ(song.FnumTable[0], 0);
  for (int n = 2; n <= 12; ++n) {
    EXPECT_NEAR(song.FnumTable[n] / song.FnumTable[n - 1], std::pow(2.0, 1.0 / 12), 0.002) << n;
  }
  EXPECT_NEAR(NoteHz(song.FnumTable[9], 4), 440.0, 440.0 * 0.01);
}

TEST_F(SongTest, SongLengthIs87FromTrack3AndTheWholeTableIsUsed) {
  EXPECT_EQ(length, 87);
  EXPECT_EQ(song.cursor, 124);
}

TEST_F(SongTest, Step0IsSilentAndStep1StartsEveryChannel) {
  for (int c = 0; c < 4; ++c) ExpectRun(c, 0, 0, 0, 0);
  ExpectRun(0, 1, 1, 0x198, 3);
  for (int c = 1; c < 4; ++c) ExpectRun(c, 1, 1, 0x16B, 1);
}

TEST_F(SongTest, PackedValuesDecodeIntoOctaveNoteAndDuration) {
  ExpectRun(0, 6, 8, 0x198, 3);    // 30303: octave 3, note 3, three steps
  ExpectRun(0, 15, 16, 0x181, 3);  // 30202
  ExpectRun(0, 24, 24, 0x263, 4);  // 41001: octave 4, note 10
  ExpectRun(0, 42, 42, 0x263, 5);  // 51001
  ExpectRun(1, 57, 63, 0x1CA, 3);  // 30507: the one seven-step note
}

TEST_F(SongTest, MelodyEndsAtStep68AndChannel0IsSilentAfterIt) {
  ExpectRun(0, 68, 68, 0x16B, 3);  // 30101, the last melody note
  ExpectRun(0, 69, kLastStep, 0, 0);
  EXPECT_EQ(Changes(0).back(), 69);
}

TEST_F(SongTest, AccompanimentChangesEveryEightStepsAndEndsOnOne16StepNote) {
  const std::vector<int> changes = {1, 9, 17, 25, 33, 41, 49, 57, 64, 72};
  for (int c : {1, 3}) EXPECT_EQ(Changes(c), changes) << "channel " << c;
  ExpectRun(1, 64, 71, 0x202, 4);
  ExpectRun(1, 72, 87, 0x198, 1);
  ExpectRun(3, 72, 87, 0x198, 5);
  for (int c : {1, 3}) ExpectRun(c, 88, kLastStep, 0, 0);
}

TEST_F(SongTest, Channel2HoldsItsSecondNoteToStep88AndRunsOnPastTheSong) {
  ExpectRun(2, 1, 8, 0x16B, 1);
  ExpectRun(2, 9, 88, 0x181, 1);
  ExpectRun(2, 152, 159, 0x198, 3);  // its last note, never played
  ExpectRun(2, 160, kLastStep, 0, 0);
}

TEST_F(SongTest, ARepeatedExpansionFindsTheTableUsedUpAndChangesNothing) {
  SongState before;
  std::memcpy(&before, &song, sizeof song);
  EXPECT_EQ(PreRenderSong(song), 0);
  EXPECT_EQ(std::memcmp(&before, &song, sizeof song), 0);
}

}  // namespace
}  // namespace osb
