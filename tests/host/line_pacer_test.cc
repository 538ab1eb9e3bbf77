#include "host/door/line_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace osb {
namespace {

using Clock = LinePacer::Clock;
using std::chrono::milliseconds;

struct Traffic {
  double bytes_per_second;  // what went out, over the whole run
  bool ever_waited;
  bool within_line;  // at every write: bytes so far <= the line's rate x time + the burst
};

// A host that has a frame of `frame_bytes` every 1/60 s and writes when the pacer lets it,
// merging the frames that came meanwhile into the next write, for `seconds` of simulated time.
Traffic Simulate(int64_t baud, size_t frame_bytes, int seconds) {
  LinePacer pacer(baud);
  const Clock::time_point start{};
  const auto frame =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60));
  const double rate = static_cast<double>(baud) / 10;
  const double burst = rate * std::chrono::duration<double>(LinePacer::kBurst).count();
  Traffic t{0, false, true};
  double sent = 0;
  Clock::time_point free_at = start;
  for (Clock::time_point now = start; now < start + std::chrono::seconds(seconds); now += frame) {
    if (now < free_at) continue;  // merged into the next write
    sent += static_cast<double>(frame_bytes);
    const Clock::duration wait = pacer.Sent(frame_bytes, now);
    t.ever_waited |= wait > Clock::duration::zero();
    free_at = now + wait;
    const double elapsed = std::chrono::duration<double>(now - start).count();
    t.within_line &= sent <= rate * elapsed + burst + static_cast<double>(frame_bytes);
  }
  t.bytes_per_second = sent / seconds;
  return t;
}

TEST(LinePacerTest, BusyPicturesGoAtTheLinesRateAndQuietOnesUnhindered) {
  const Traffic busy = Simulate(28'800, 1000, 30);
  EXPECT_TRUE(busy.within_line);
  EXPECT_TRUE(busy.ever_waited);
  EXPECT_NEAR(busy.bytes_per_second, 2880, 2880 * 0.05);

  const Traffic slow_line = Simulate(2'400, 500, 30);
  EXPECT_TRUE(slow_line.within_line);
  EXPECT_NEAR(slow_line.bytes_per_second, 240, 240 * 0.05);

  // 40 bytes sixty times a second is 2,400 bytes a second, under the line's 2,880.
  const Traffic quiet = Simulate(28'800, 40, 30);
  EXPECT_FALSE(quiet.ever_waited);
  EXPECT_NEAR(quiet.bytes_per_second, 2400, 5);  // every frame went out
}

TEST(LinePacerTest, OnlyLinesBelow115200Paced) {
  EXPECT_FALSE(LinePacer::Paces(0));
  EXPECT_TRUE(LinePacer::Paces(300));
  EXPECT_TRUE(LinePacer::Paces(57'600));
  EXPECT_FALSE(LinePacer::Paces(115'200));
  EXPECT_FALSE(LinePacer::Paces(-1));
}

}  // namespace
}  // namespace osb
