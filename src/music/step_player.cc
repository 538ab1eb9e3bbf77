#include "music/step_player.h"

#include "music/opl_driver.h"

namespace osb {

namespace {

constexpr float kSecondsPerDay = 86'400.0f;

}  // namespace

void PlayStep(Machine& machine, const SongState& song, int step) {
  const int i = step;
  for (int c = 0; c < kSongChannels; ++c) {
    if (song.StepFnum[i][c] != song.StepFnum[i - 1][c]) NoteOff(machine, c);
  }
  for (int c = 0; c < kSongChannels; ++c) {
    NoteOn(machine, c, song.StepFnum[i][c], song.StepOctave[i][c]);
  }
  const float t0 = machine.ClockSeconds();
  for (;;) {
    float t = machine.ClockSeconds();
    if (t < t0) t += kSecondsPerDay;  // the clock fell back to 0 at midnight
    if (t >= t0 + kStepSeconds) return;
  }
}

}  // namespace osb
