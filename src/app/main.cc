// osb-advert: the Orbital Starforge Beacon's advertisement show on an emulated period PC.
//
// With no arguments the show runs in a window, in real time, with sound; --render runs it in
// emulated time without a display and writes what it shows and plays to a folder.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "host/desktop/desktop.h"
#include "host/synth/opl_synth.h"
#ifdef OSB_HAVE_CAPTURE
#include "host/capture/capture.h"
#endif

int main(int argc, char** argv) {
  CLI::App app{
      "OSB Advert: the Orbital Starforge Beacon BBS advertisement, as a mid-90s PC showed it.\n"
      "With no options it runs in a window with sound; Alt+Enter toggles full screen."};
  app.set_version_flag("--version", std::string("osb-advert ") + OSB_VERSION);

  std::vector<std::string> synths;
  for (std::string_view name : osb::OplSynth::EmulatorNames()) synths.emplace_back(name);
  std::string names;
  for (const std::string& name : synths) names += (names.empty() ? "" : ", ") + name;
  synths.emplace_back("off");

  std::string opl(osb::OplSynth::kDefaultEmulator);
  app.add_option("--opl", opl, "FM sound chip emulator: " + names + ", or off for silence")
      ->type_name("NAME")
      ->capture_default_str()
      ->check(CLI::IsMember(synths));

  // The capture host's options; their values are checked where they are used.
  std::string dir;
  double seconds = 60;
  std::string keys;
  std::string start = "12:00:00";
  std::string video;
  CLI::Option* render =
      app.add_option("--render", dir,
                     "Run without a window in emulated time and write PNG frames, a WAV file and "
                     "a VGM log into DIR (new or empty) [default: off]")
          ->type_name("DIR");
  app.add_option("--seconds", seconds, "With --render: emulated seconds to run")
      ->type_name("N")
      ->capture_default_str()
      ->needs(render);
  app.add_option("--keys", keys,
                 "With --render: key script, TIME:KEY items separated by blanks or commas "
                 "[default: none]")
      ->type_name("SCRIPT")
      ->needs(render);
  app.add_option("--start", start, "With --render: time of day at power-on")
      ->type_name("HH:MM:SS")
      ->capture_default_str()
      ->needs(render);
  app.add_option("--video", video,
                 "With --render: also encode a video FILE with ffmpeg [default: none]")
      ->type_name("FILE")
      ->needs(render);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with 0; a bad option or value is a usage error, 2.
    const int rc = app.exit(e);
    return rc == 0 ? 0 : 2;
  }

  if (render->count() > 0) {
#ifdef OSB_HAVE_CAPTURE
    osb::CaptureOptions capture;
    capture.dir = dir;
    capture.seconds = seconds;
    capture.keys = keys;
    capture.start = start;
    capture.opl = opl;
    capture.video = video;
    return osb::RunCapture(capture);
#else
    std::cerr << "osb-advert: this build has no --render (the capture host is not built)\n";
    return 1;
#endif
  }

  osb::DesktopOptions desktop;
  desktop.opl = opl;
  desktop.ansi = isatty(STDOUT_FILENO) != 0;
  return osb::RunDesktop(desktop);
}
