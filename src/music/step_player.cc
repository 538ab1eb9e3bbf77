#include "music/step_player.h"

#include "music/opl_driver.h"
#include "platform/clock.h"

namespace osb {

void PlayStep(ShowFace& machine, const SongState& song, int step) {
  const int i = step;
  for (int c = 0; c < kSongChannels; ++c) {
    if (song.StepFnum[i][c] != song.StepFnum[i - 1][c]) NoteOff(machine, c);
  }
  for (int c = 0; c < kSongChannels; ++c) {
    NoteOn(machine, c, song.StepFnum[i][c], song.StepOctave[i][c]);
  }
  // A reading below t0 is one of the next day: counted on from the clock's own day, so that a
  // step across midnight lasts as long as any other.
  const float t0 = machine.ClockSeconds();
  for (;;) {
    float t = machine.ClockSeconds();
    if (t < t0) t += Clock::DaySeconds();
    if (t >= t0 + kStepSeconds) return;
  }
}

}  // namespace osb
