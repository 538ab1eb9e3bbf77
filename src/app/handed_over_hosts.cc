// osb-advert's stand-ins for the hosts osb-advert-all carries: each hands the command line
// over (hand_over.h), so their libraries are loaded only by a run that uses them.
#include "app/hand_over.h"
#include "host/capture/ansi_screens.h"
#include "host/capture/capture.h"
#include "host/desktop/desktop.h"

namespace osb {

int RunCapture(const CaptureOptions&) { return HandOver(); }
int RunAnsiScreens(const AnsiScreensOptions&) { return HandOver(); }
int RunDesktop(const DesktopOptions&) { return HandOver(); }

}  // namespace osb
