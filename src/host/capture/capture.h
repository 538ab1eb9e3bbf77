// The capture host: runs the show in emulated time with no window and no audio device, and
// writes PNG frames, a WAV file and a VGM log of the chip, deterministically.
//
// The render lasts as long as the show plus a few seconds of its final screen, and never longer
// than its limit. SIGINT, SIGTERM or SIGHUP stop it at the emulated time reached with every file
// finished (a valid shorter render, exit 128 + the signal); a second one, half a second or more
// later, ends at once, with no temporary file left. A render that fails takes away what it
// wrote, the folders it made for itself and for the video too (when only the video fails, the
// render stays, whole, and only the video's folders go); clearing an unfinished render takes only
// what a render writes (its files and numbered frames). One stopped by force
// leaves a note (kIncompleteNote) that lets the next render into the folder clear it. While it
// runs, a progress line is kept on standard error when that is a terminal.
#pragma once

#include "host/capture/capture_options.h"
#include "host/capture/render_folder.h"

namespace osb {

// Runs a capture. Returns the process exit code: 2 for bad input (nothing written), 1 for a
// failure during the run, else the show's outcome's (host/run/show_outcome.h). Messages go to
// standard error; the closing summary line to standard output.
int RunCapture(const CaptureOptions& options);

}  // namespace osb
