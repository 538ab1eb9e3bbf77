// osb-advert: the Orbital Starforge Beacon's advertisement show on an emulated period PC.
//
// With no arguments the show runs in a window, in real time, with sound, or in the terminal when
// there is no display; --terminal runs it in the terminal (or on plain pipes, as a bulletin
// board's door); --render runs it in emulated time without a display and writes what it shows
// and plays to a folder; --door runs it as a bulletin board's door on the connection its drop
// file names, --telnet as a telnet service on the connection inetd or systemd hands it.
//
// Built twice (hand_over.h): osb-advert runs the terminal, the door and telnet itself and hands
// the window, the render and the ANSI screens over to osb-advert-all, which runs them all.
//
// Each option is bound straight into the field of the host's options struct that it sets, so
// the struct's own initial value is the default and --help shows it (see command_line.h).
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "app/command_line.h"
#include "app/hand_over.h"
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
  const auto run_terminal = [&] {
    hosts.terminal.opl = hosts.opl;
    return osb::RunTerminal(hosts.terminal);
  };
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

// The host the command line asks for.
enum class HostChosen { kCapture, kAnsiScreens, kDoor, kLive };

// Reads the command line into `hosts` and `chosen`: -1, or the exit code when it is done (help,
// version, a usage error). The parser's own state, the largest part of the heap at the start,
// is gone when it returns.
int ReadCommandLine(int argc, char** argv, Hosts& hosts, HostChosen& chosen) {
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
  chosen = render->count() > 0                        ? HostChosen::kCapture
           : ansi->count() > 0                        ? HostChosen::kAnsiScreens
           : door->count() > 0 || telnet->count() > 0 ? HostChosen::kDoor
                                                      : HostChosen::kLive;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  HoldClosedStandardStreams();
  osb::KeepCommandLine(argv);
#ifndef OSB_ALL_HOSTS
  // The terminal, the door and telnet run a few threads that allocate little: one malloc arena
  // for them all, not one a thread, is a telnet caller's memory saved (an exec starts afresh).
  mallopt(M_ARENA_MAX, 1);
#endif
  Hosts hosts;
  HostChosen chosen = HostChosen::kLive;
  if (const int done = ReadCommandLine(argc, argv, hosts, chosen); done >= 0) return done;
#ifndef OSB_ALL_HOSTS
  malloc_trim(0);  // the parser's pages given back before a call's show takes its own
#endif
  switch (chosen) {
    case HostChosen::kCapture:
      hosts.capture.opl = hosts.opl;
      return osb::RunCapture(hosts.capture);
    case HostChosen::kAnsiScreens:
      return osb::RunAnsiScreens(hosts.ansi);
    case HostChosen::kDoor:
      hosts.door.pixels = hosts.terminal.pixels;
      return osb::RunDoor(hosts.door);
    case HostChosen::kLive:
      break;
  }
  return RunLiveHost(hosts);
}
