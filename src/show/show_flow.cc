#include "show/show_flow.h"

#include "music/delay.h"
#include "music/opl_driver.h"
#include "music/song.h"
#include "music/step_player.h"
#include "scenes/key_check.h"
#include "scenes/layouts.h"
#include "scenes/logo_panel.h"
#include "scenes/shading.h"
#include "scenes/star_field.h"
#include "show/closing_credits.h"

namespace osb {

namespace {

// Everything the show keeps, created zeroed at the start and kept to the end.
struct ShowState {
  DelayState delay;
  SongState song;
  StarFieldState stars;
  int SongLength;
  int RevealCount;
};

enum class Next { kScene2, kScene3 };

// The screen of scenes 3 and 4: layout 3, then the logo panel and the star field.
constexpr ScreenMode kLogoAndStarsMode = ScreenMode::kVga640x480x2;

// Leaving the song, at its end or by a key: no note is held into the later scenes. Channel 4
// carries no instrument; it is keyed off all the same.
void KeyOffSong(ShowFace& m) {
  for (int channel = 0; channel <= 4; ++channel) NoteOff(m, channel);
}

// Scene 1 after layout 1: the song set-up and the step loop with the letter shading.
Next PlaySong(ShowFace& m, ShowState& s) {
  OplReset(m);
  ReadSongHeader(s.song);
  LoadInstrument(m, 0, s.song.melody);
  for (int channel = 1; channel <= 3; ++channel) LoadInstrument(m, channel, s.song.accompaniment);
  s.SongLength = PreRenderSong(s.song);

  for (int step = 1; step <= s.SongLength; ++step) {
    PlayStep(m, s.song, step);
    ShadeLetters(m, s.RevealCount);
    if (KeyCheck(m)) {  // check A
      KeyOffSong(m);
      return Next::kScene3;
    }
    s.RevealCount = s.RevealCount + 1;
    if (KeyCheck(m)) {  // check B
      KeyOffSong(m);
      return Next::kScene2;
    }
  }
  KeyOffSong(m);
  if (KeyCheck(m)) return Next::kScene3;
  if (KeyCheck(m)) return Next::kScene3;
  return Next::kScene2;
}

// Scene 2: layout 2, cleared again at once by scene 3 whichever way it ends.
void ShowLayout2(ShowFace& m) {
  m.ClearScreen();
  m.SetColour(15);
  if (KeyCheck(m)) return;
  DrawLayout2(m);
}

// Scenes 3 and 4: layout 3, then the logo panel and the star field until a key check reads a
// key. Returns only through a key check; a trapped Esc leaves by EscTrapped.
void ShowLogoAndStars(ShowFace& m, ShowState& s, ShowProgress& progress) {
  m.SetMode(kLogoAndStarsMode);
  progress.Enter(ShowPhase::kLogoAndStars);
  m.ClearScreen();
  ResetStarField(s.stars);
  if (DrawLayout3(m)) return;
  PlaceStars(m, s.stars);
  for (;;) {
    if (DrawLogoPanel(m)) return;
    RunStarFrames(m, s.stars);
  }
}

}  // namespace

int ShowFlow(ShowFace& m, ShowProgress& progress) {
  ShowState s{};

  // Start-up: calibrate before anything is drawn or timed.
  Delay(m, s.delay, 0);
  m.ClearScreen();
  m.SetMode(ScreenMode::kEga640x350x16);

  // Scene 1.
  DrawLayout1(m);
  s.RevealCount = 0;
  if (PlaySong(m, s) == Next::kScene2) ShowLayout2(m);

  // Scene 3 on. Once armed, the trap abandons whatever runs for the credits, for good. Credits
  // entered through a key check still run with the trap armed: an Esc then restarts them once.
  m.ClearScreen();
  try {
    m.ArmEscTrap();
    ShowLogoAndStars(m, s, progress);
    progress.Enter(ShowPhase::kCredits);
    return ClosingCredits(m, s.delay);
  } catch (const EscTrapped&) {
    // The trap is held from here on: no Esc has any effect.
  }
  progress.Enter(ShowPhase::kCredits);
  return ClosingCredits(m, s.delay);
}

int ShowFlow(ShowFace& m) {
  ShowProgress progress;
  return ShowFlow(m, progress);
}

}  // namespace osb
