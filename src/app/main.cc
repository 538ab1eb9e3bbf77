// osb-advert: the Orbital Starforge Beacon's advertisement show on an emulated period PC.
//
// With no arguments the show runs in a window, in real time, with sound, or in the terminal when
// there is no display; --terminal runs it in the terminal (or on plain pipes, as a bulletin
// board's door); --render runs it in emulated time without a display and writes what it shows
// and plays to a folder; --door runs it as a bulletin board's door on the connection its drop
// file names, --telnet as a telnet service on the connection inetd or systemd hands it.
//
// Each option is bound straight into the field of the host's options struct that it sets, so
// the struct's own initial value is the default and --help shows it (see command_line.h).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "app/command_line.h"
#include "app/host_options.h"
#include "host/capture/ansi_screens.h"
#include "host/capture/capture.h"
#include "host/desktop/desktop.h"
#include "host/door/door.h"
#include "host/terminal/terminal.h"

namespace {

constexpr const char* kDescription =
    "OSB Advert: the Orbital Starforge Beacon BBS advertisement, as a mid-90s PC showed it. "
    "With no options it runs in a window, in real time, with sound; without a display, in the "
    "terminal.";

constexpr const char* kFooter =
    "Keys during the show: during the tune any key ends it and goes to the third screen. There "
    "Esc goes to the closing credits (Esc alone, with Num Lock and Caps Lock off), Enter steps "
    "the star colour, the space bar pauses the stars, and other keys are mostly used up by "
    "the stars, now and then reaching the credits. In the window Alt+Enter toggles full screen, "
    "closing it ends the show, and the final screen stays until a key is pressed.\n"
    "\n"
    "Key names for --keys: a printable character (a, A, 7, ;), space, enter or return, esc, tab, "
    "backspace, up, down, left, right, home, end, pgup, pgdn, ins, del, f1 to f12, shift, "
    "ctrl, alt, numlock, capslock; shift+, ctrl+ or alt+ in front of a name holds that key "
    "down with it. Names are not case-sensitive, single characters are.";

// A window can be opened: this build has one and an X11 or Wayland display is named.
bool DisplayNamed() {
#ifndef OSB_HAS_WINDOW
  return false;
#endif
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// A standard stream the program was started without is held by /dev/null opened for reading:
// the next file, socket or eventfd opened would take its number, and what is written to the
// stream would go there. Reads then find the end at once; writes fail as on a closed stream.
void HoldClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int held = open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

// Every host's options, as the command line fills them.
struct Hosts {
  std::string opl{osb::OplSynth::kDefaultEmulator};
  osb::CaptureOptions capture;
  osb::DesktopOptions desktop;
  osb::TerminalOptions terminal;
  bool force_terminal = false;
  osb::DoorOptions door;
  osb::AnsiScreensOptions ansi;
};

// No file host asked for: the window when this build has one and a display is named, else the
// terminal the program runs in, else a one-line refusal.
int RunLiveHost(Hosts& hosts) {
  const bool terminals = isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0;
  const auto run_terminal = [&] { return osb::RunTerminal(hosts.terminal); };
  if (hosts.force_terminal || (!DisplayNamed() && terminals)) return run_terminal();
  if (!DisplayNamed()) {
    std::cerr << "osb-advert: cannot open a window: no X11 or Wayland display, and standard "
                 "input and output are not a terminal; --terminal or --render DIR run the show "
                 "without one\n";
    return 1;
  }

  hosts.desktop.opl = hosts.opl;
  hosts.desktop.ansi = isatty(STDOUT_FILENO) != 0;
  hosts.desktop.charset = hosts.terminal.charset.value_or(osb::CharsetFromEnvironment());
  // A display that is named but cannot be reached (a stale DISPLAY over SSH): the terminal the
  // program was started in, where there is one.
  hosts.desktop.on_no_window = [&](const std::string& why) {
    if (terminals) {
      std::cerr << "osb-advert: cannot open a window (" << why << "); running in the terminal\n";
      return run_terminal();
    }
    std::cerr << "osb-advert: cannot open a window: " << why
              << "; --terminal or --render DIR run the show without one\n";
    return 1;
  };
  return osb::RunDesktop(hosts.desktop);
}

}  // namespace

int main(int argc, char** argv) {
  HoldClosedStandardStreams();
  Hosts hosts;

  CLI::App app{kDescription, "osb-advert"};
  app.formatter(std::make_shared<osb::HelpFormatter>());
  app.footer(kFooter);
  // A repeated option takes its last value, as most programs do.
  app.option_defaults()->group("Options")->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.set_help_flag("-h,--help", "Show this help and exit");
  app.set_version_flag("--version", std::string("osb-advert ") + OSB_VERSION,
                       "Show the version and exit");
  osb::AddSoundOptions(app, hosts.opl);
  osb::AddTerminalOptions(app, hosts.terminal, hosts.force_terminal);
  CLI::Option* door = osb::AddDoorOptions(app, hosts.door);
  CLI::Option* render = osb::AddCaptureOptions(app, hosts.capture);
  CLI::Option* ansi = osb::AddAnsiScreensOptions(app, hosts.ansi);
  CLI::Option* telnet = app.get_option("--telnet");
  door->excludes(render);
  telnet->excludes(render);
  ansi->excludes(render)->excludes(door)->excludes(telnet);

  if (const int done = osb::ParseCommandLine(app, argc, argv); done >= 0) return done;
  if (render->count() > 0) {
    hosts.capture.opl = hosts.opl;
    return osb::RunCapture(hosts.capture);
  }
  if (ansi->count() > 0) return osb::RunAnsiScreens(hosts.ansi);
  // Only as asked: the terminal's own default is silence over SSH.
  if (app.get_option("--opl")->count() > 0) hosts.terminal.opl = hosts.opl;
  if (door->count() > 0 || telnet->count() > 0) return osb::RunDoor(hosts.door);
  return RunLiveHost(hosts);
}
