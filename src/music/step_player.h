// Sounds one step of the pre-rendered song, then waits out its time on the clock.
//
// For step i (1 to SongLength, in order, after the song set-up): key-off every channel whose
// F-number differs from step i - 1, key-on all four channels with step i's notes, then poll
// ClockSeconds until a reading is at least t0 + 0.16 s, t0 being read after the writes. The
// caller's own work between two steps comes on top of the 0.16 s. Keeps no state; never keys
// the channels off at the end of the song (the show flow does).
#pragma once

#include "music/song.h"
#include "platform/show_face.h"

namespace osb {

inline constexpr float kStepSeconds = 0.16f;

void PlayStep(ShowFace& machine, const SongState& song, int step);

}  // namespace osb
