/*
 * Plays short register sequences through each OPL emulator core that OplSynth offers and judges
 * the samples that come out: when the sound starts, its pitch, its peak, and whether two renders
 * match exactly. The tests build on one note, made by FirstSongStep as a time-ordered list of
 * register writes. Render hands such a list to a new synthesizer up front; tests about arrival
 * order drive a synthesizer themselves. The last tests cover creating synthesizers and the
 * conversion between microseconds and sample numbers that the others rely on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/synth/opl_synth.h"
#include "host/synth/sample_time.h"
#include "loud_note.h"
#include "opl2_pitch.h"

namespace osb {
namespace {

// At this rate a millisecond is 48 samples. The sample numbers written out below depend on it:
// 5925 for the key-on, 480 for 10 ms, 1440 for 30 ms.
constexpr int kRate = 48'000;
constexpr int kBlock = 3;
constexpr int kFnumber = 0x198;
// F-number 0x198 is 408, which in block 3 gives about 155 Hz, a period of some 310 samples. The
// melody voice sounds at that pitch because both its operators have a frequency multiple of 1.
const double kFundamentalHz = NoteHz(kFnumber, kBlock);

using Writes = std::vector<OplRegisterWrite>;

// The last byte, 0x06, has its connection bit clear, so the modulator only shapes the carrier and
// the carrier alone is heard. The carrier's level byte is 0x00, no attenuation; the peak limits in
// the tests count on both.
constexpr Voice kMelody = {0xF1, 0x11, 0x8F, 0x00, 0xF1, 0xF2, 0x11, 0xB3, 0x00, 0x00, 0x06};

// The first song step: clear the chip, load the melody instrument into
// channel 0 at `setup_us`, key it on at `key_on_us`.
Writes FirstSongStep(int64_t setup_us, int64_t key_on_us) {
  Writes w;
  // Zeroes the waveform-select enable bit along with everything else, so a test that wants it set
  // must write it after this loop.
  for (int reg = 0; reg <= opl2::kLastRegister; ++reg) {
    w.push_back({setup_us, static_cast<uint8_t>(reg), 0});
  }
  LoadVoice(w, setup_us, 0, kMelody);
  // KeyNote adds two writes, the F-number's low byte and then the key-on byte. They must stay the
  // last two in the list: tests hold them back or insert before them by counting from the end.
  KeyNote(w, key_on_us, 0, true, kBlock, kFnumber);
  return w;
}

std::vector<int16_t> Render(const std::string& emulator, const Writes& writes, int64_t until_us) {
  auto synth = OplSynth::Create(emulator, kRate);
  EXPECT_NE(synth, nullptr);
  std::vector<int16_t> out;
  // The expectation above does not stop a function that returns a value, so a refused synthesizer
  // yields an empty vector here instead of a null dereference.
  if (!synth) return out;
  for (const auto& w : writes) synth->Write(w);
  synth->RenderTo(SampleAt(until_us, kRate), out);
  return out;
}

// Index of the first sample louder than the +-1 noise floor, or size().
size_t FirstSound(const std::vector<int16_t>& s) {
  return std::find_if(s.begin(), s.end(), [](int16_t v) { return std::abs(v) > 1; }) - s.begin();
}

// Pitch by normalised autocorrelation over [begin, begin + length), refined
// by a parabola through the best lag and its neighbours.
double MeasureHz(const std::vector<int16_t>& s, size_t begin, size_t length) {
  // Lags 192 to 480, or 250 down to 100 Hz. The note's period of about 310 samples fits, while two
  // periods (620) and half of one (155) fall outside, so the search cannot settle an octave off.
  const int min_lag = kRate / 250, max_lag = kRate / 100;
  auto correlation = [&](int lag) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = begin; i < begin + length; ++i) {
      // Reads up to max_lag + 1 samples past the window, so the caller must have rendered at least
      // begin + length + 481 samples.
      const double x = s[i], y = s[i + lag];
      xy += x * y;
      xx += x * x;
      yy += y * y;
    }
    // The small term keeps a silent window from dividing by zero.
    return xy / std::sqrt(xx * yy + 1e-9);
  };
  std::vector<double> r(max_lag + 2);
  int best = min_lag;
  // Goes one lag beyond the range at each end, so that the parabola has both neighbours even when
  // the best lag is the first or last allowed.
  for (int lag = min_lag - 1; lag <= max_lag + 1; ++lag) {
    r[lag] = correlation(lag);
    if (lag >= min_lag && lag <= max_lag && r[lag] > r[best]) best = lag;
  }
  const double a = r[best - 1], b = r[best], c = r[best + 1];
  const double shift = 0.5 * (a - c) / (a - 2 * b + c);
  return kRate / (best + shift);
}

class SynthTest : public ::testing::TestWithParam<std::string_view> {
 protected:
  std::string emulator() const { return std::string(GetParam()); }
};

TEST_P(SynthTest, FirstSongStepKeysOnAtItsSampleWithTheRightPitch) {
  // 123'457 us is sample 5925.9: the key-on belongs to sample 5925.
  constexpr int64_t kKeyOnUs = 123'457;
  const size_t key_on = SampleAt(kKeyOnUs, kRate);
  ASSERT_EQ(key_on, 5925u);
  const auto s = Render(emulator(), FirstSongStep(1'000, kKeyOnUs), kKeyOnUs + 300'000);
  ASSERT_EQ(s.size(), SampleAt(kKeyOnUs + 300'000, kRate));

  // Nuked and MAME sound on the key-on sample itself; the other two cores
  // advance their envelope before their first output.
  const size_t onset = (GetParam() == "ken" || GetParam() == "woody") ? 1 : 0;
  EXPECT_EQ(FirstSound(s), key_on + onset);

  // One full-volume operator sits near +-4096 whatever the emulator.
  const int peak = std::abs(*std::max_element(
      s.begin() + key_on, s.end(), [](int16_t x, int16_t y) { return std::abs(x) < std::abs(y); }));
  EXPECT_GT(peak, 3'000);
  EXPECT_LT(peak, 6'000);

  // Skips the first 20 ms, where the attack is still changing the wave, then measures 150 ms: 7200
  // samples, about 23 periods.
  const double hz = MeasureHz(s, key_on + kRate / 50, kRate * 15 / 100);
  std::printf("%s: fundamental %.2f Hz (expected %.2f), peak %d\n", emulator().c_str(), hz,
              kFundamentalHz, peak);
  EXPECT_NEAR(hz, kFundamentalHz, kFundamentalHz * 0.02);
}

TEST_P(SynthTest, FourChannelsDoNotClip) {
  Writes w = FirstSongStep(0, 0);
  // The same instrument, keyed on in phase, on channels 1-3 too.
  for (int ch = 1; ch < 4; ++ch) {
    LoadVoice(w, 0, ch, kMelody);
    KeyNote(w, 0, ch, true, kBlock, kFnumber);
  }
  const auto s = Render(emulator(), w, 200'000);
  int peak = 0;
  for (int16_t v : s) peak = std::max(peak, std::abs(int{v}));
  // Four carriers near 4096 in phase add up to about 16,000. Less than 10,000 would mean that
  // channels are missing from the sum; a clipped sum would reach 32,767 and break the upper limit.
  EXPECT_GT(peak, 10'000);
  EXPECT_LT(peak, 32'000);
}

TEST_P(SynthTest, RenderingInPiecesMatchesOneCall) {
  const Writes w = FirstSongStep(2'000, 50'001);
  // Must finish before the next synthesizer is created: only one "ken" can exist at a time, and
  // Render releases its own on return.
  const auto whole = Render(emulator(), w, 250'000);

  auto synth = OplSynth::Create(emulator(), kRate);
  ASSERT_NE(synth, nullptr);
  std::vector<int16_t> pieces;
  size_t next = 0;
  // Odd steps, some shorter than a sample, so writes fall inside and between calls.
  const int64_t steps[] = {7, 13, 333, 20'833, 1'001};
  for (int64_t t = 0, i = 0; t < 250'000; ++i) {
    // The times run 7, 20, 353, 21,186 us, which are samples 0, 0, 16 and 1016. The setup writes
    // at 2000 us are thus handed over just before the call that renders 16 to 1016, and must land
    // inside it at sample 96.
    t = std::min<int64_t>(250'000, t + steps[i % 5]);
    while (next < w.size() && w[next].time_us <= t) synth->Write(w[next++]);
    synth->RenderTo(SampleAt(t, kRate), pieces);
    ASSERT_EQ(synth->SamplesRendered(), static_cast<int64_t>(pieces.size()));
  }
  EXPECT_EQ(pieces, whole);
}

TEST_P(SynthTest, LateWriteLandsAtTheCurrentPosition) {
  auto synth = OplSynth::Create(emulator(), kRate);
  ASSERT_NE(synth, nullptr);
  Writes w = FirstSongStep(0, 5'000);
  std::vector<int16_t> s;
  // Holds back the two key-on writes.
  for (size_t i = 0; i + 2 < w.size(); ++i) synth->Write(w[i]);
  synth->RenderTo(SampleAt(10'000, kRate), s);
  synth->Write(w[w.size() - 2]);  // stamped 5 ms, arriving after 10 ms were rendered
  synth->Write(w.back());
  synth->RenderTo(SampleAt(30'000, kRate), s);
  ASSERT_EQ(s.size(), 1'440u);
  const size_t first = FirstSound(s);
  // The stamp of 5 ms means sample 240, already rendered, so the note starts at 480, or at 481 on
  // a core whose first output comes a sample later.
  EXPECT_GE(first, 480u);
  EXPECT_LE(first, 481u);
}

TEST_P(SynthTest, WaveformSelectNeedsTheEnableBit) {
  constexpr uint8_t kAbsSine = 0x02;
  // Channel 0's carrier.
  const OplRegisterWrite select{0, opl2::kWaveformSelect + opl2::kCarrierOffset, kAbsSine};
  const OplRegisterWrite enable{0, opl2::kTest, opl2::field::kWaveSelectEnable.Encode(1)};
  auto with = [](Writes w, std::vector<OplRegisterWrite> extra) {
    // Lands after the clear and the voice load, which would both overwrite the waveform, and
    // before the note is keyed on.
    w.insert(w.end() - 2, extra.begin(), extra.end());
    return w;
  };
  const Writes song = FirstSongStep(0, 1'000);
  const auto sine = Render(emulator(), song, 60'000);
  const auto gated = Render(emulator(), with(song, {select}), 60'000);
  const auto enabled_after = Render(emulator(), with(song, {select, enable}), 60'000);
  const auto enabled_before = Render(emulator(), with(song, {enable, select}), 60'000);
  EXPECT_EQ(gated, sine) << "waveform changed while the enable bit was off";
  EXPECT_NE(enabled_before, sine);
  EXPECT_EQ(enabled_after, enabled_before) << "select written before the enable bit was lost";
}

// The core's name becomes part of the test's name, where GoogleTest accepts only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(AllEmulators, SynthTest, ::testing::ValuesIn(OplSynth::EmulatorNames()),
                         [](const auto& info) { return std::string(info.param); });

TEST(OplSynthCreate, NamesAndRefusals) {
  const auto names = OplSynth::EmulatorNames();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), OplSynth::kDefaultEmulator);
  EXPECT_EQ(OplSynth::Create("adlib-gold", kRate), nullptr);
  EXPECT_EQ(OplSynth::Create("", kRate), nullptr);
  EXPECT_EQ(OplSynth::Create("nuked", 0), nullptr);

  auto synth = OplSynth::Create(OplSynth::kDefaultEmulator, 44'100);
  ASSERT_NE(synth, nullptr);
  EXPECT_EQ(synth->sample_rate(), 44'100);
  EXPECT_EQ(synth->SamplesRendered(), 0);
}

TEST(OplSynthCreate, OnlyOneKenAtATime) {
  auto first = OplSynth::Create("ken", kRate);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(OplSynth::Create("ken", kRate), nullptr);
  // The slot is freed by destroying the holder. The synthesizer made in the next line dies with
  // its statement, leaving "ken" available to other tests.
  first.reset();
  EXPECT_NE(OplSynth::Create("ken", kRate), nullptr);
}

TEST(SampleTime, SampleAtFloorsExactly) {
  struct Case {
    int64_t time_us;
    int rate;
    int64_t index;
  };
  // Negative times tell flooring from truncation: -1 us is sample -0.048, which must give -1, not
  // 0.
  const Case cases[] = {
      {0, 48'000, 0},
      {20, 48'000, 0},
      {21, 48'000, 1},  // 1.008
      {999'999, 48'000, 47'999},
      {1'000'000, 44'100, 44'100},
      {-1, 48'000, -1},
      {-1'000'000, 48'000, -48'000},
      // time * rate overflows 64 bits here.
      {300'000'000'000'123, 48'000, 14'400'000'000'005},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SampleAt(c.time_us, c.rate), c.index) << c.time_us << " @ " << c.rate;
  }
}

TEST(SampleTime, TimeOfSampleInvertsSampleAt) {
  for (int rate : {48'000, 44'100, 22'050, 7}) {
    for (int64_t n : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{47'999}, int64_t{-44'101},
                      int64_t{1} << 40}) {
      EXPECT_EQ(SampleAt(TimeOfSample(n, rate), rate), n) << rate << " " << n;
      // Together with the line above, this pins TimeOfSample to the first whole microsecond of the
      // sample. Sample 1 at 48,000 starts at 20.83 us, so the answer is 21, and 20 still belongs
      // to sample 0.
      EXPECT_LT(SampleAt(TimeOfSample(n, rate) - 1, rate), n);
    }
  }
}

}  // namespace
}  // namespace osb
