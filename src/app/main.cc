// osb-advert: the Orbital Starforge Beacon's advertisement show on an emulated period PC.
//
// With no arguments the show runs in a window, in real time, with sound, or in the terminal when
// there is no display; --terminal runs it in the terminal (or on plain pipes, as a bulletin
// board's door); --render runs it in emulated time without a display and writes what it shows
// and plays to a folder; --door runs it as a bulletin board's door on the connection its drop
// file names.
//
// Each option is bound straight into the field of the host's options struct that it sets, so
// the struct's own initial value is the default and --help shows it (see command_line.h).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "host/capture/ansi_screens.h"
#include "host/capture/capture.h"
#include "host/capture/video.h"
#include "host/desktop/desktop.h"
#include "host/door/door.h"
#include "host/synth/opl_synth.h"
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

constexpr const char* kTerminalGroup =
    "In a terminal (--terminal, or no display and a terminal to run in)";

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

// "COLSxROWS", each 1 to 999.
std::optional<osb::TerminalSize> ParseSize(const std::string& text) {
  const size_t x = text.find('x');
  if (x == std::string::npos || x == 0 || x + 1 == text.size() || x > 3 || text.size() - x > 4) {
    return std::nullopt;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != x && (text[i] < '0' || text[i] > '9')) return std::nullopt;
  }
  const int columns = std::stoi(text.substr(0, x));
  const int rows = std::stoi(text.substr(x + 1));
  if (columns < 1 || rows < 1) return std::nullopt;
  return osb::TerminalSize{rows, columns};
}

// The terminal's choices by the names the command line takes.
constexpr std::pair<std::string_view, osb::Charset> kCharsets[] = {{"utf-8", osb::Charset::kUtf8},
                                                                   {"cp437", osb::Charset::kCp437}};
constexpr std::pair<std::string_view, osb::ColourDepth> kColours[] = {
    {"16", osb::ColourDepth::k16},
    {"256", osb::ColourDepth::k256},
    {"truecolor", osb::ColourDepth::kTrueColour}};

template <typename T, size_t N>
std::optional<T> Named(const std::pair<std::string_view, T> (&table)[N], std::string_view name) {
  for (const auto& [n, value] : table) {
    if (n == name) return value;
  }
  return std::nullopt;
}

template <typename T, size_t N>
std::string NameOf(const std::pair<std::string_view, T> (&table)[N], T value) {
  for (const auto& [n, v] : table) {
    if (v == value) return std::string(n);
  }
  return "";
}

template <typename T, size_t N>
std::vector<std::string> Names(const std::pair<std::string_view, T> (&table)[N]) {
  std::vector<std::string> names;
  for (const auto& [n, v] : table) names.emplace_back(n);
  return names;
}

constexpr const char* kDoorGroup = "As a bulletin board's door";

constexpr const char* kRenderGroup = "Rendering to files (the options after --render need it)";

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

}  // namespace

int main(int argc, char** argv) {
  HoldClosedStandardStreams();
  osb::CaptureOptions capture;
  osb::DesktopOptions desktop;
  osb::TerminalOptions terminal;

  CLI::App app{kDescription, "osb-advert"};
  app.formatter(std::make_shared<osb::HelpFormatter>());
  app.footer(kFooter);
  // A repeated option takes its last value, as most programs do.
  app.option_defaults()->group("Options")->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.set_help_flag("-h,--help", "Show this help and exit");
  app.set_version_flag("--version", std::string("osb-advert ") + OSB_VERSION,
                       "Show the version and exit");

  // Both hosts play the chip through the same emulators; the capture's field carries the
  // choice and the desktop gets a copy.
  std::vector<std::string> synths;
  for (std::string_view name : osb::OplSynth::EmulatorNames()) synths.emplace_back(name);
  synths.emplace_back("off");
  app.add_option("--opl", capture.opl,
                 "The FM sound chip's emulator: " + osb::ListOfChoices(synths) + " (off: silence)")
      ->type_name("NAME")
      ->capture_default_str()
      ->check(osb::OneOf("--opl", synths));

  bool force_terminal = false;
  app.add_flag("--terminal", force_terminal,
               "Run in this terminal even when a window could open; on standard input and "
               "output that are not a terminal (a bulletin board's door), without termios")
      ->group(kTerminalGroup);
  app.add_option_function<std::string>(
         "--charset", [&](const std::string& text) { terminal.charset = *Named(kCharsets, text); },
         "utf-8: Unicode and colour escapes of today's terminals; cp437: CP437 bytes and "
         "ANSI.SYS escapes only, for a caller's ANSI terminal")
      ->type_name("NAME")
      ->default_str(NameOf(kCharsets, terminal.charset))
      ->check(osb::OneOf("--charset", Names(kCharsets)))
      ->group(kTerminalGroup);
  app.add_option_function<std::string>(
         "--colours", [&](const std::string& text) { terminal.colours = Named(kColours, text); },
         "16, 256 or truecolor")
      ->type_name("N")
      ->default_str("truecolor when COLORTERM says truecolor or 24bit, else 16")
      ->check(osb::OneOf("--colours", Names(kColours)))
      ->group(kTerminalGroup);
  app.add_option_function<std::string>(
         "--size", [&](const std::string& text) { terminal.size = ParseSize(text); },
         "The terminal's size, COLSxROWS, such as 80x25")
      ->type_name("COLSxROWS")
      ->default_str("asked of the terminal, or on plain pipes the size of the show's own screen")
      ->check(osb::Satisfies(
          "--size", [](const std::string& text) { return ParseSize(text).has_value(); },
          "COLSxROWS, each from 1 to 999, such as 80x25"))
      ->group(kTerminalGroup);

  osb::DoorOptions door;
  int64_t baud = 0;
  CLI::Option* door_option =
      app.add_option("--door", door.drop_file,
                     "Run as a bulletin board's door for the caller its DOOR32.SYS drop file "
                     "describes: on the connection it names, in CP437 and ANSI at 80x25, to the "
                     "caller's time limit, paced to the caller's line")
          ->type_name("PATH")
          ->group(kDoorGroup);
  CLI::Option* baud_option =
      app.add_option("--baud", baud,
                     "Pace the door's output to a line of N bits a second instead of the drop "
                     "file's rate (115200 and above: not paced)")
          ->type_name("N")
          ->check(osb::NumberIn("--baud", 1, 1e9))
          ->needs(door_option)
          ->group(kDoorGroup);

  // The capture host's options; what CLI11 does not check here the capture checks before it
  // writes anything.
  CLI::Option* render =
      app.add_option("--render", capture.dir,
                     "Run without a window, in emulated time, and write PNG frames, a WAV file "
                     "and a VGM log of the chip into DIR, which must be new or empty (missing "
                     "parent folders are made)")
          ->type_name("DIR")
          ->group(kRenderGroup);
  app.add_option("--seconds", capture.seconds,
                 "The longest render, in emulated seconds, at most 86400; it ends earlier when "
                 "the show does")
      ->type_name("N")
      ->capture_default_str()
      // A microsecond is the emulated clock's step: anything shorter would run nothing.
      ->check(osb::NumberIn("--seconds", 0.000001, osb::kMaxCaptureSeconds))
      ->needs(render)
      ->group(kRenderGroup);
  app.add_option("--hold", capture.hold, "Seconds of the final screen kept once the show has ended")
      ->type_name("N")
      ->capture_default_str()
      ->check(osb::NumberIn("--hold", 0, osb::kMaxCaptureSeconds))
      ->needs(render)
      ->group(kRenderGroup);
  app.add_option("--frames", capture.frames,
                 "png: a PNG file per frame in DIR/frames; none: no frame files (the WAV, the VGM "
                 "and the video are made all the same)")
      ->type_name("png|none")
      ->capture_default_str()
      ->check(osb::OneOf("--frames", {"png", "none"}))
      ->needs(render)
      ->group(kRenderGroup);
  app.add_option("--keys", capture.keys,
                 "Key presses at emulated times: TIME:KEY items separated by blanks or commas, "
                 "such as \"14.5:space 20:esc\" (TIME in seconds; key names below). "
                 "stars+TIME counts from the moment the star field appears: "
                 "\"stars+10:esc\" renders the whole show with ten seconds of stars")
      ->type_name("SCRIPT")
      ->default_str("none")
      ->needs(render)
      ->group(kRenderGroup);
  app.add_option("--start", capture.start, "Time of day at power-on")
      ->type_name("HH:MM:SS")
      ->capture_default_str()
      ->needs(render)
      ->group(kRenderGroup);
  CLI::Option* video =
      app.add_option("--video", capture.video,
                     "Also encode a video FILE with ffmpeg (ffmpeg on PATH): H.264 video at 60 "
                     "frames a second in the size of --video-size, AAC audio at 192 kbit/s, in "
                     "the container its extension names: " +
                         osb::VideoExtensionList() +
                         ". FILE must not exist yet; missing parent folders are made")
          ->type_name("FILE")
          ->needs(render)
          ->group(kRenderGroup);
  app.add_option_function<std::string>(
         "--video-size",
         [&](const std::string& text) { osb::ParseVideoSize(text, capture.video_size); },
         "The video's picture size. The PC's 4:3 screen fills the largest 4:3 area of it, with "
         "black bars beside or above and below it in other shapes, and each of the screen's "
         "pixels gets the same size in it, to within a pixel")
      ->type_name("WxH")
      ->default_str(osb::VideoSizeText(capture.video_size))
      ->check(osb::Satisfies(
          "--video-size",
          [](const std::string& text) {
            osb::VideoSize size;
            return osb::ParseVideoSize(text, size);
          },
          "WIDTHxHEIGHT in even numbers from " + osb::VideoSizeText(osb::kMinVideoSize) + " to " +
              osb::VideoSizeText(osb::kMaxVideoSize)))
      ->needs(video)
      ->group(kRenderGroup);
  CLI::Option* gain =
      app.add_option("--gain", capture.gain_db,
                     "Change the level of the audio, the WAV's and the video's, by DB decibels; "
                     "samples past full scale are held there (a warning says how many)")
          ->type_name("DB")
          ->capture_default_str()
          ->check(osb::NumberIn("--gain", -60, 60))
          ->needs(render)
          ->group(kRenderGroup);
  app.add_option("--loudness", capture.loudness,
                 "Bring the audio to LUFS, its EBU R128 loudness (video sites play at -14 to "
                 "-16), with one gain for the whole track, lowered where needed to keep the true "
                 "peak under -1 dBTP")
      ->type_name("LUFS")
      ->default_str("the chip's own level")
      ->check(osb::NumberIn("--loudness", -70, 0))
      ->excludes(gain)
      ->needs(render)
      ->group(kRenderGroup);

  osb::AnsiScreensOptions ansi;
  CLI::Option* ansi_option =
      app.add_option("--ansi", ansi.dir,
                     "Write the advert's screens into DIR as ANSI display files with SAUCE "
                     "records, for a bulletin board to show at logon or an art archive to keep: "
                     "the first layout as the tune leaves it, the second, the third with the "
                     "logo, and the final credit screen (CP437 and ANSI.SYS escapes, 80 "
                     "columns); DIR is made when missing, and its files must be new")
          ->type_name("DIR")
          ->excludes(render)
          ->excludes(door_option)
          ->group(kDoorGroup);

  door_option->excludes(render);

  if (const int done = osb::ParseCommandLine(app, argc, argv); done >= 0) return done;

  if (render->count() > 0) return osb::RunCapture(capture);
  if (ansi_option->count() > 0) return osb::RunAnsiScreens(ansi);
  if (door_option->count() > 0) {
    if (baud_option->count() > 0) door.baud = baud;
    return osb::RunDoor(door);
  }

  const bool terminals = isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0;
  const auto run_terminal = [&] {
    terminal.opl = capture.opl;
    return osb::RunTerminal(terminal);
  };
  if (force_terminal || (!DisplayNamed() && terminals)) return run_terminal();
  if (!DisplayNamed()) {
    std::cerr << "osb-advert: cannot open a window: no X11 or Wayland display, and standard "
                 "input and output are not a terminal; --terminal or --render DIR run the show "
                 "without one\n";
    return 1;
  }

  desktop.opl = capture.opl;
  desktop.ansi = isatty(STDOUT_FILENO) != 0;
  // A display that is named but cannot be reached (a stale DISPLAY over SSH): the terminal the
  // program was started in, where there is one.
  desktop.on_no_window = [&](const std::string& why) {
    if (terminals) {
      std::cerr << "osb-advert: cannot open a window (" << why << "); running in the terminal\n";
      return run_terminal();
    }
    std::cerr << "osb-advert: cannot open a window: " << why
              << "; --terminal or --render DIR run the show without one\n";
    return 1;
  };
  return osb::RunDesktop(desktop);
}
