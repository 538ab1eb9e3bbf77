#include "show/show_flow.h"

#include "show/key_check.h"

namespace osb {

namespace {

void ClosingCredits(Machine& m) {
  m.SetMode(ScreenMode::kVga640x480x16);
  m.ClearScreen();
  m.SetMode(ScreenMode::kEga640x350x16);
  m.SetMode(ScreenMode::kText80x25);
}

}  // namespace

// A first skeleton: the scenes in order with their modes and key checks; what they draw and
// play comes with the scene and music units.
int ShowFlow(Machine& m) {
  m.ClearScreen();
  m.SetMode(ScreenMode::kEga640x350x16);
  bool to_scene3 = false;
  for (int s = 1; s <= 87 && !to_scene3; ++s) {
    const float t0 = m.ClockSeconds();
    while (m.ClockSeconds() < t0 + 0.16f) {
    }
    if (KeyCheck(m) || KeyCheck(m)) to_scene3 = true;
  }
  if (!to_scene3) m.ClearScreen();
  m.ClearScreen();
  try {
    m.ArmEscTrap();
    m.SetMode(ScreenMode::kVga640x480x2);
    m.ClearScreen();
    for (;;) {
      if (KeyCheck(m)) break;
      m.WaitRetrace();
    }
    ClosingCredits(m);
  } catch (const EscTrapped&) {
    ClosingCredits(m);
  }
  return 0;
}

}  // namespace osb
