// The program is two: osb-advert carries the hosts a caller on a line uses (the terminal, the
// door, telnet), so a call loads no window, picture or sound file library; osb-advert-all
// carries every host. For the window, the render and the ANSI screens osb-advert hands its
// command line over to osb-advert-all (exec: the same process, streams, environment and exit
// status), which reads it again and runs the host as a single program would.
//
// osb-advert-all, and the sound module osb-advert loads when it plays (host/audio/sound_output.h),
// are found from the running program's own path (PackageFile): installed, at the path from the
// program's folder to the package's libexec folder set at configure time; in the build folder,
// beside it.
#pragma once

#include <string>
#include <string_view>

namespace osb {

// The package's private file `name`: in the installed libexec folder when it is there, else
// beside the program. "" when the program's own path cannot be read.
std::string PackageFile(std::string_view name);

// Keeps the command line for HandOver(): main's first step.
void KeepCommandLine(char** argv);

// Runs osb-advert-all on the kept command line; returns only when it cannot be run, with exit
// code 1 after one line on standard error.
int HandOver();

}  // namespace osb
