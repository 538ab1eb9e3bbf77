// Measures, on the untouched road, the share of a scene-4 pass in which a key press reaches the
// star field (a frame's key read) rather than the logo panel's checks, which end the show:
// exactly, from the times of the key reads, and by a sweep of space bar presses 1/3 ms apart
// over one pass. It also gives the share on a PC that never waited for the retrace (the same
// costs, the wait's idle time taken out). Not a test: run it and read the figures.
//
//   cmake --build build --target star_key_share && build/tests/show/star_key_share
#include <algorithm>
#include <cstdio>

#include "show_harness.h"

namespace osb {
namespace {

constexpr size_t kFirstPassRead = 174 + 2 + 3 + 6;  // the song, after it, scene 2, layout 3
constexpr size_t kReadsPerPass = 4 + 15;            // the panel's checks, one per star frame
constexpr int kPass = 100;

int Main() {
  const ShowRun road = RunShow({}, 20 * kMicrosPerSecond);
  auto read = [&](int pass, size_t i) {
    return road.read_keys[kFirstPassRead + kReadsPerPass * static_cast<size_t>(pass) + i];
  };
  // One pass, from just after the last frame's read of the pass before to this one's.
  const int64_t begin = read(kPass - 1, kReadsPerPass - 1);
  const int64_t end = read(kPass, kReadsPerPass - 1);
  int64_t to_stars = 0;  // the time in which a press is read by a frame
  for (size_t i = 4; i < kReadsPerPass; ++i) to_stars += read(kPass, i) - read(kPass, i - 1);
  // The wait's idle time: the retrace wait in this pass lasts to the first retrace after it.
  const auto wait = std::ranges::find_if(road.retrace_waits, [&](int64_t t) { return t > begin; });
  const int64_t idle = road.machine->NextRetraceAfter(*wait) - *wait + kMid90sPc.wait_retrace;
  const bool wait_in_frames = *wait > read(kPass, 3);
  std::printf("pass %lld us, of which the retrace wait %lld us (%s)\n",
              static_cast<long long>(end - begin), static_cast<long long>(idle),
              wait_in_frames ? "among the star frames" : "before the logo panel's checks");
  std::printf("a press reaches the star field in %.1f%% of the pass\n",
              100.0 * static_cast<double>(to_stars) / static_cast<double>(end - begin));
  const int64_t stars_unpaced = to_stars - (wait_in_frames ? idle : 0);
  std::printf("on a PC that never waits: %.1f%%\n",
              100.0 * static_cast<double>(stars_unpaced) / static_cast<double>(end - begin - idle));
  int paused = 0;
  for (int s = 0; s < 50; ++s) {
    const int64_t at = begin + s * 1000 / 3;
    const ShowRun run = RunShow({{at, Key(' ')}}, at + 200'000);
    paused += run.machine->display().mode() == ScreenMode::kVga640x480x2;
  }
  std::printf("sweep: %d of 50 space bar presses pause the stars (%d%%)\n", paused, paused * 2);
  return 0;
}

}  // namespace
}  // namespace osb

int main() { return osb::Main(); }
