#include "host/synth/resting_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "host/synth/sample_time.h"
#include "loud_note.h"

namespace osb {
namespace {

constexpr int kRate = 48'000;
constexpr int64_t kQuietRun = kRate / 2;
constexpr int64_t kFade = kRate / 100;

using Writes = std::vector<OplRegisterWrite>;

std::unique_ptr<RestingSynth> Make() {
  auto synth = OplSynth::Create("nuked", kRate);
  EXPECT_NE(synth, nullptr);
  return std::make_unique<RestingSynth>(std::move(synth));
}

// Renders [0, samples) in pieces of `piece` samples, writes given up front.
std::vector<int16_t> RenderInPieces(const Writes& writes, int64_t samples, int64_t piece) {
  auto synth = Make();
  for (const auto& w : writes) synth->Write(w);
  std::vector<int16_t> out;
  while (synth->position() < samples) {
    synth->Render(std::min(piece, samples - synth->position()), out);
  }
  return out;
}

bool Quiet(int16_t s) { return std::abs(s) <= RestingSynth::kQuietLevel; }

// Where the output starts to be exact zeros for good.
size_t ZerosFrom(const std::vector<int16_t>& s) {
  size_t i = s.size();
  while (i > 0 && s[i - 1] == 0) --i;
  return i;
}

// Up to the rest the output is the plain synthesizer's; the rest starts half a second into
// the quiet, after a fade; none of it depends on the sizes of the pieces.
TEST(RestingSynthTest, RestsHalfASecondIntoTheQuietWhateverThePieces) {
  const Writes note = LoudNote(10'000, 200'000);
  auto plain = OplSynth::Create("nuked", kRate);
  for (const auto& w : note) plain->Write(w);
  std::vector<int16_t> expected;
  plain->RenderTo(SampleAt(3'000'000, kRate), expected);

  // The first sample of the quiet run that led to the rest.
  size_t quiet_from = expected.size();
  while (quiet_from > 0 && Quiet(expected[quiet_from - 1])) --quiet_from;
  ASSERT_GT(quiet_from, 9'600u);  // the note sounded past its key-off
  ASSERT_LT(quiet_from + kQuietRun + kFade, expected.size());
  // The residue really is there: resting changes the output.
  ASSERT_TRUE(std::any_of(expected.end() - 1000, expected.end(), [](int16_t s) { return s; }));
  const size_t rest = quiet_from + kQuietRun;

  for (int64_t piece : {int64_t{1}, int64_t{511}, int64_t{4096}, int64_t{1'000'000}}) {
    SCOPED_TRACE(piece);
    const std::vector<int16_t> out = RenderInPieces(note, expected.size(), piece);
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + rest, expected.begin()));
    for (size_t i = rest; i < rest + kFade; ++i) {
      ASSERT_LE(std::abs(out[i]), std::abs(expected[i])) << i;  // faded, never louder
    }
    EXPECT_LE(ZerosFrom(out), rest + kFade);
  }
}

// A write during the rest: zeros up to its sample, the chip sounding from there. A write
// still to come keeps the chip running through the quiet until it is applied.
TEST(RestingSynthTest, AWriteEndsTheRestAtItsSampleAndAPendingOneDefersIt) {
  auto synth = Make();
  std::vector<int16_t> out;
  synth->Render(kQuietRun + kFade, out);  // a fresh chip is silent: it rests at once
  EXPECT_TRUE(synth->idle());
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));

  const int64_t on = 2'000'000;  // sample 96'000
  for (const auto& w : LoudNote(on, on + 100'000)) synth->Write(w);
  EXPECT_TRUE(synth->resting());
  EXPECT_FALSE(synth->idle());
  synth->RenderUntil(on + 50'000, out);
  EXPECT_FALSE(synth->resting());
  const auto first_sound =
      std::find_if(out.begin(), out.end(), [](int16_t s) { return s != 0; }) - out.begin();
  EXPECT_GE(first_sound, 96'000);
  EXPECT_LT(first_sound, 96'000 + 200);

  // A write long after the note, known in advance: the quiet runs past half a second, and the
  // rest starts only once the write is applied.
  const int64_t late = on + 1'500'000;  // sample 168'000
  synth->Write({late, opl2::kTremoloVibratoSustainKsrMultiple, 0x01});
  synth->RenderUntil(late - 1000, out);
  EXPECT_FALSE(synth->resting());
  synth->RenderUntil(late + 100'000, out);
  EXPECT_TRUE(synth->idle());
  EXPECT_GT(ZerosFrom(out), 168'000u);  // the residue went on up to the write
  EXPECT_LE(ZerosFrom(out), static_cast<size_t>(168'001 + kFade));
}

// A host that re-locks its output clock moves the resting synth: a write then lands at its
// sample counted from the new place.
TEST(RestingSynthTest, MovedWhileRestingAWriteSoundsAtItsOwnSample) {
  auto synth = Make();
  std::vector<int16_t> out;
  synth->Render(kQuietRun + kFade, out);
  ASSERT_TRUE(synth->idle());
  synth->MoveTo(480'000);  // ten seconds on
  EXPECT_EQ(synth->position(), 480'000);
  for (const auto& w : LoudNote(10'100'000, 10'300'000)) synth->Write(w);  // sample 484'800
  out.clear();
  synth->Render(9600, out);
  const auto first_sound =
      std::find_if(out.begin(), out.end(), [](int16_t s) { return s != 0; }) - out.begin();
  EXPECT_GE(first_sound, 4800);
  EXPECT_LT(first_sound, 4800 + 200);
}

}  // namespace
}  // namespace osb
