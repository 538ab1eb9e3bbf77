#include "scenes/star_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "char_key.h"
#include "platform/machine.h"
#include "platform/random.h"
#include "scenes/logo_panel.h"

namespace osb {
namespace {

KeyEvent Enter() { return CharKey(0x1C, 13); }
KeyEvent Space() { return CharKey(0x39, ' '); }
KeyEvent Letter(char c) { return CharKey(0x1E, static_cast<uint8_t>(c)); }
KeyEvent ShiftPress() { return KeyPress(PcKey::kLeftShift, {.shift = true}); }

class StarFieldTest : public ::testing::Test {
 protected:
  explicit StarFieldTest(ScreenMode mode = ScreenMode::kVga640x480x2) {
    m_.SetMode(mode);
    ResetStarField(stars_);
  }
  StarLayer& Layer(int n) { return stars_.layers[n - 1]; }
  int Pixel(float x, float y) const {
    return m_.display().pixel(static_cast<int>(x), static_cast<int>(y));
  }

  Machine m_;
  StarFieldState stars_{};
};

TEST_F(StarFieldTest, PlacesTenDistinctStarsPerLayerWithoutDrawingThem) {
  const float seed = m_.clock().Seconds();
  PlaceStars(m_, stars_);
  ASSERT_EQ(m_.clock().Seconds(), seed) << "the clock ticked during the placing";

  // Reseeded before every slot; x for layers 1 to 4, then y for layers 1 to 4.
  RandomGenerator reference;
  for (int k = 1; k <= 10; ++k) {
    reference.Randomize(seed);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(Layer(n).x[k], std::floor(reference.Next() * 319.0f));
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(Layer(n).y[k], std::floor(reference.Next() * 199.0f));
  }
  for (int n = 1; n <= 4; ++n) {
    std::set<std::pair<float, float>> placed;
    for (int k = 1; k <= 10; ++k) {
      EXPECT_GE(Layer(n).x[k], 0);
      EXPECT_LE(Layer(n).x[k], 318);
      EXPECT_GE(Layer(n).y[k], 0);
      EXPECT_LE(Layer(n).y[k], 198);
      placed.insert({Layer(n).x[k], Layer(n).y[k]});
    }
    EXPECT_EQ(placed.size(), 10u) << "layer " << n;
    for (int k : {0, 11, 12, 15, 16, 20}) {
      EXPECT_EQ(Layer(n).x[k], 0);
      EXPECT_EQ(Layer(n).y[k], 0);
    }
  }
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) ASSERT_EQ(m_.display().pixel(x, y), 0);
  }
}

// Each run moves a slot once, erasing where it was and drawing it where it lands; past 319 it
// goes to 0 exactly.
TEST_F(StarFieldTest, StarsWrapToZero) {
  struct Case {
    int layer;
    int slot;
    float x;
    float after_one;
    float after_two;
  };
  const Case cases[] = {
      {1, 1, 318, 0, 2},
      {1, 2, 317, 319, 0},
      {4, 3, 305, 319, 0},
      {4, 4, 306, 0, 14},
  };
  for (const Case& c : cases) {
    Layer(c.layer).x[c.slot] = c.x;
    Layer(c.layer).y[c.slot] = static_cast<float>(20 * c.slot);
  }
  for (const Case& c : cases) {
    m_.PlotPixel(static_cast<int>(c.x), 20 * c.slot, 1);  // as if drawn in the run before
  }
  RunStarFrames(m_, stars_);
  for (const Case& c : cases) {
    EXPECT_EQ(Layer(c.layer).x[c.slot], c.after_one) << "layer " << c.layer << " from " << c.x;
    EXPECT_EQ(Pixel(c.after_one, 20.0f * c.slot), 1);
    EXPECT_EQ(Pixel(c.x, 20.0f * c.slot), 0);
  }
  RunStarFrames(m_, stars_);
  for (const Case& c : cases) {
    EXPECT_EQ(Layer(c.layer).x[c.slot], c.after_two) << "layer " << c.layer << " from " << c.x;
    EXPECT_EQ(Pixel(c.after_two, 20.0f * c.slot), 1);
    EXPECT_EQ(Pixel(c.after_one, 20.0f * c.slot), 0);
  }
}

// Slots 11 to 15 are never placed: each layer shows them as one star on the top pixel row.
TEST_F(StarFieldTest, UnplacedSlotsTravelTogetherAlongTheTopRow) {
  PlaceStars(m_, stars_);
  // Layer 1 comes back to 0 every 160th run (318 + 2 > 319), layer 4 every 23rd (308 + 14).
  struct Check {
    int runs;
    float layer1_x;
    float layer4_x;
  };
  int runs = 0;
  for (const Check& c :
       {Check{1, 2, 14}, Check{159, 318, 294}, Check{160, 0, 308}, Check{161, 2, 0}}) {
    for (; runs < c.runs; ++runs) RunStarFrames(m_, stars_);
    for (int n = 1; n <= 4; ++n) {
      for (int k = 11; k <= 15; ++k) {
        EXPECT_EQ(Layer(n).x[k], Layer(n).x[11]) << "layer " << n << " slot " << k;
        EXPECT_EQ(Layer(n).y[k], 0) << "layer " << n << " slot " << k;
      }
      EXPECT_EQ(Pixel(Layer(n).x[11], 0), 1) << "layer " << n << " after " << runs;
    }
    EXPECT_EQ(Layer(1).x[11], c.layer1_x) << "after " << c.runs;
    EXPECT_EQ(Layer(4).x[11], c.layer4_x) << "after " << c.runs;
  }
}

class StarColourTest : public StarFieldTest {
 protected:
  StarColourTest() : StarFieldTest(ScreenMode::kVga640x480x16) {}
};

// In the 16-colour mode the pixels show which colour each frame drew in: a frame reads one
// key before it draws, Enter steps 15, 16 (the layers' own colours), 1, 2, ..., other keys are
// dropped.
TEST_F(StarColourTest, EnterStepsTheColourOneKeyPerFrame) {
  constexpr int kLayerColours = -1;
  constexpr int kOwnColour[] = {1, 2, 4, 14};  // of layers 1 to 4
  struct Script {
    std::vector<KeyEvent> keys;
    std::vector<int> frame_colours;  // frames 1 to 6
    float colour_after;
  };
  const Script scripts[] = {
      {{Enter(), Enter(), Enter(), Enter(), Enter()}, {kLayerColours, 1, 2, 3, 4, 4}, 4},
      {{Letter('a'), Enter(), Letter('b')},
       {15, kLayerColours, kLayerColours, kLayerColours, kLayerColours, kLayerColours},
       16},
  };
  for (const Script& s : scripts) {
    Machine m;
    m.SetMode(ScreenMode::kVga640x480x16);
    StarFieldState stars{};
    ResetStarField(stars);
    EXPECT_EQ(stars.StarColour, 15);
    for (int k = 1; k <= 6; ++k) {
      for (int n = 1; n <= 4; ++n) {
        stars.layers[n - 1].x[k] = 100;
        stars.layers[n - 1].y[k] = static_cast<float>(40 * k + 5 * n);
      }
    }
    for (const KeyEvent& key : s.keys) m.ScheduleKey(0, key);
    RunStarFrames(m, stars);
    for (int k = 1; k <= 6; ++k) {
      for (int n = 1; n <= 4; ++n) {
        const int want =
            s.frame_colours[k - 1] == kLayerColours ? kOwnColour[n - 1] : s.frame_colours[k - 1];
        EXPECT_EQ(m.display().pixel(100 + static_cast<int>(kStarLayerSpeed[n - 1]), 40 * k + 5 * n),
                  want)
            << "frame " << k << " layer " << n;
      }
    }
    EXPECT_EQ(stars.StarColour, s.colour_after);
    EXPECT_EQ(m.keyboard().pending(), 0u);
  }
}

// The space bar pauses after the frame's stars are drawn, until any key press, Shift included.
TEST_F(StarFieldTest, SpaceBarPausesUntilAnyKeyPress) {
  Layer(1).x[1] = 100;
  Layer(1).y[1] = 100;
  Layer(1).x[2] = 100;
  Layer(1).y[2] = 120;
  m_.ScheduleKey(0, Space());
  m_.ScheduleKey(1'000'000, ShiftPress());
  bool looked = false;
  m_.At(500'000, [&] {
    looked = true;
    EXPECT_EQ(Pixel(102, 100), 1);  // frame 1 drawn
    EXPECT_EQ(Layer(1).x[2], 100);  // frame 2 not begun
  });
  RunStarFrames(m_, stars_);
  EXPECT_TRUE(looked);
  EXPECT_GE(m_.Now(), 1'000'000);
  EXPECT_EQ(Layer(1).x[2], 102);
  EXPECT_EQ(Layer(1).x[15], 2);
  EXPECT_EQ(m_.keyboard().pending(), 0u);
}

// A key that yields a character ends the pause and stays pending: Enter is read by the next
// frame; after a pause in frame 15 the key reaches the logo panel's first check.
TEST_F(StarFieldTest, KeyEndingThePauseStaysPending) {
  m_.ScheduleKey(0, Space());
  m_.ScheduleKey(1'000'000, Enter());
  RunStarFrames(m_, stars_);
  EXPECT_EQ(stars_.StarColour, 16);
  EXPECT_EQ(m_.keyboard().pending(), 0u);

  // Fourteen keys for frames 1 to 14 (dropped), the space bar for frame 15.
  for (int i = 0; i < 14; ++i) m_.ScheduleKey(m_.Now(), Letter('a'));
  m_.ScheduleKey(m_.Now(), Space());
  m_.ScheduleKey(m_.Now() + 1'000'000, Letter('x'));
  RunStarFrames(m_, stars_);
  EXPECT_EQ(stars_.StarColour, 16);
  ASSERT_EQ(m_.keyboard().pending(), 1u);
  EXPECT_TRUE(DrawLogoPanel(m_));
  EXPECT_EQ(m_.display().RowText(4), std::string(80, ' '));  // only the rule row drawn
}

// Each run waits for the retrace once: a pass of logo panel and stars is one displayed frame,
// 60 a second in the 640x480 modes, and the picture at each retrace is the finished pass, every
// star over the panel drawn again (a wait between panel and frames would show them erased).
TEST_F(StarFieldTest, OnePassPerRetraceShowingTheFinishedPass) {
  int retraces = 0;
  std::vector<uint8_t> at_retrace;
  m_.OnRetrace([&] {
    ++retraces;
    at_retrace.assign(m_.display().pixels().begin(), m_.display().pixels().end());
  });
  PlaceStars(m_, stars_);
  ASSERT_FALSE(DrawLogoPanel(m_));
  RunStarFrames(m_, stars_);  // every slot drawn once
  const int64_t start = m_.Now();
  retraces = 0;
  int unfinished = 0;
  for (int pass = 1; pass <= 60; ++pass) {
    ASSERT_FALSE(DrawLogoPanel(m_));
    RunStarFrames(m_, stars_);
    EXPECT_EQ(retraces, pass);
    unfinished += !std::ranges::equal(at_retrace, m_.display().pixels());
  }
  EXPECT_EQ(unfinished, 0);
  EXPECT_NEAR(static_cast<double>(m_.Now() - start), 1e6, 1.0);
}

}  // namespace
}  // namespace osb
