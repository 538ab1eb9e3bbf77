/*
 * Registers the hosts' options with CLI11. A value goes either straight into a field of the struct
 * passed in or, where the text has to be turned into something else, through a callback that runs
 * once the option's check has accepted the text. Both ways keep a reference to that struct, so it
 * has to outlive the parse. The order of calls matters in one place: the door's options look up
 * the sound's and the terminal's by name. The option handles returned let the caller add
 * exclusions between hosts and see which host was asked for.
 */
#include "app/host_options.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "host/capture/video.h"
#include "host/door/line_pacer.h"
#include "host/synth/opl_synth.h"

namespace osb {

namespace {

// Options with the same group text are listed together in the help, so these titles are shared
// constants: --ansi, added after the render options, still joins the door's group, and a title
// spelt a second way would open a second group.
constexpr const char* kTerminalGroup =
    "In a terminal (--terminal, or no display and a terminal to run in)";
constexpr const char* kDoorGroup =
    "For a bulletin board: as its door, as a telnet service, its ANSI screens";
constexpr const char* kRenderGroup = "Rendering to files (the options after --render need it)";

// "COLSxROWS", each 1 to kLargestTerminalSide, with no more digits than it has.
std::optional<TerminalSize> ParseSize(const std::string& text) {
  // The limit's own number of digits caps both halves before std::stoi sees them, so a long run of
  // digits is refused here instead of making std::stoi throw. Leading zeros count towards the cap.
  const size_t digits = std::to_string(kLargestTerminalSide).size();
  const size_t x = text.find('x');
  // The second half is measured with its 'x' included: in "80x25" x is 2, and 5 - 2 = 3 is the 'x'
  // and two digits, hence digits + 1. An 'x' at either end leaves one side empty, on which
  // std::stoi would throw.
  if (x == std::string::npos || x == 0 || x + 1 == text.size() || x > digits ||
      text.size() - x > digits + 1) {
    return std::nullopt;
  }
  // Only the first 'x' is skipped, so "80x25x1" fails at its second one. Signs and leading blanks
  // fail here too; std::stoi alone would accept them.
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != x && (text[i] < '0' || text[i] > '9')) return std::nullopt;
  }
  const int columns = std::stoi(text.substr(0, x));
  const int rows = std::stoi(text.substr(x + 1));
  if (columns < 1 || rows < 1 || columns > kLargestTerminalSide || rows > kLargestTerminalSide) {
    return std::nullopt;
  }
  // The struct takes rows first while the text has columns first: "80x25" becomes {25, 80}.
  return TerminalSize{rows, columns};
}

// The terminal's choices by the names the command line takes.
constexpr std::pair<std::string_view, Charset> kCharsets[] = {
    {"utf-8", Charset::kUtf8}, {"cp437", Charset::kCp437}, {"ascii", Charset::kAscii}};
// A new row here is accepted by the option's check and converted by its callback with no other
// change, because both read the table; the option's help text is written by hand and has to be
// extended with it.
constexpr std::pair<std::string_view, ColourDepth> kColours[] = {
    {"16", ColourDepth::k16}, {"256", ColourDepth::k256}, {"truecolor", ColourDepth::kTrueColour}};
constexpr std::pair<std::string_view, PixelChoice> kPixels[] = {{"auto", PixelChoice::kAuto},
                                                                {"kitty", PixelChoice::kKitty},
                                                                {"sixel", PixelChoice::kSixel},
                                                                {"off", PixelChoice::kOff}};

// Searches the table from the top for an exact, case-sensitive match; nullopt means the name is
// not in it. N is deduced from the array, so the tables need no length or end marker.
template <typename T, size_t N>
std::optional<T> Named(const std::pair<std::string_view, T> (&table)[N], std::string_view name) {
  for (const auto& [n, value] : table) {
    if (n == name) return value;
  }
  return std::nullopt;
}

// The table's names in table order, copied into strings because OneOf() takes a vector of them.
// Checking against the same table that Named() searches is what guarantees that an accepted name
// has a value.
template <typename T, size_t N>
std::vector<std::string> Names(const std::pair<std::string_view, T> (&table)[N]) {
  std::vector<std::string> names;
  for (const auto& [n, v] : table) names.emplace_back(n);
  return names;
}

}  // namespace

// One list serves both the help text and the check, so the two cannot disagree about the
// emulators. kNone goes in last, which makes it the final choice named in the help.
void AddSoundOptions(CLI::App& app, std::string& opl) {
  std::vector<std::string> synths;
  for (std::string_view name : OplSynth::EmulatorNames()) synths.emplace_back(name);
  synths.emplace_back(OplSynth::kNone);
  app.add_option("--opl", opl,
                 "The FM sound chip's emulator: " + ListOfChoices(synths) + " (off: silence)")
      ->type_name("NAME")
      ->capture_default_str()
      ->check(OneOf("--opl", synths));
}

void AddTerminalOptions(CLI::App& app, TerminalOptions& terminal, bool& forced) {
  app.add_flag("--terminal", forced,
               "Run in this terminal even when a window could open; on standard input and "
               "output that are not a terminal (a bulletin board's door), without termios")
      ->group(kTerminalGroup);
  // The callback dereferences Named() without a test. That holds only because the OneOf() check
  // below runs first and draws on the same table; with the check dropped or given another list, an
  // unknown name would dereference an empty optional. The text given to default_str() is for the
  // help alone: without the option the callback is not run and the field keeps its initial value.
  app.add_option_function<std::string>(
         "--charset", [&](const std::string& text) { terminal.charset = *Named(kCharsets, text); },
         "utf-8: Unicode and colour escapes of today's terminals; cp437: CP437 bytes and "
         "ANSI.SYS escapes only, for a caller's ANSI terminal; ascii: ASCII look-alikes of the "
         "PC's characters, the stars as dots")
      ->type_name("NAME")
      ->default_str(
          "the locale's: utf-8 where it is UTF-8, else cp437 on the Linux console and "
          "ascii elsewhere")
      ->check(OneOf("--charset", Names(kCharsets)))
      ->group(kTerminalGroup);
  // Here the optional from Named() is stored as it comes, with no dereference; the check still
  // ensures that it holds a value.
  app.add_option_function<std::string>(
         "--colours", [&](const std::string& text) { terminal.colours = Named(kColours, text); },
         "16, 256 or truecolor")
      ->type_name("N")
      ->default_str("truecolor when COLORTERM says truecolor or 24bit, else 16")
      ->check(OneOf("--colours", Names(kColours)))
      ->group(kTerminalGroup);
  // ParseSize() runs twice on the same text: in the check, to refuse a bad size with a message,
  // and in the callback, to store the result. Using one function for both keeps the accepted sizes
  // and the stored ones the same.
  app.add_option_function<std::string>(
         "--size", [&](const std::string& text) { terminal.size = ParseSize(text); },
         "The terminal's size, COLSxROWS, such as 80x25")
      ->type_name("COLSxROWS")
      ->default_str("asked of the terminal, or on plain pipes the size of the show's own screen")
      ->check(Satisfies(
          "--size", [](const std::string& text) { return ParseSize(text).has_value(); },
          "COLSxROWS, each from 1 to " + std::to_string(kLargestTerminalSide) + ", such as 80x25"))
      ->group(kTerminalGroup);
  // Unlike the other terminal choices, this one also counts for a door or telnet caller: main
  // copies it into the door's options, and AddDoorOptions() leaves it out of its exclusions.
  app.add_option_function<std::string>(
         "--pixels", [&](const std::string& text) { terminal.pixels = Named(kPixels, text); },
         "The show's own pixels in a terminal that draws pictures: kitty (the kitty graphics "
         "protocol), sixel, auto (whichever the terminal says it draws) or off (character "
         "cells)")
      ->type_name("NAME")
      ->default_str("auto in a terminal; off on plain pipes and for a caller (--door, --telnet)")
      ->check(OneOf("--pixels", Names(kPixels)))
      ->group(kTerminalGroup);
}

CLI::Option* AddDoorOptions(CLI::App& app, DoorOptions& door) {
  CLI::Option* door_option =
      app.add_option("--door", door.drop_file,
                     "Run as a bulletin board's door for the caller its DOOR32.SYS drop file "
                     "describes: on the connection it names, in CP437 and ANSI at 80x25, to the "
                     "caller's time limit, paced to the caller's line")
          ->type_name("PATH")
          ->group(kDoorGroup);
  // CLI11 applies an exclusion in both directions, so stating it on --telnet alone is enough to
  // refuse the pair in either order.
  CLI::Option* telnet_option =
      app.add_flag("--telnet", door.telnet,
                   "Serve one telnet caller on standard input and output, an accepted TCP "
                   "connection as inetd (nowait) and systemd (Accept=yes) hand it over: as a "
                   "door on a telnet connection, without a drop file, for --minutes")
          ->excludes(door_option)
          ->group(kDoorGroup);
  // Taken as a number, so that 1e9 is read as typed.
  CLI::Option* baud = app.add_option_function<double>(
                             "--baud", [&door](double bits) { door.baud = std::llround(bits); },
                             "Pace the output to a line of N bits a second instead of the drop "
                             "file's rate (0, or " +
                                 std::to_string(LinePacer::kUnpacedBaud) + " and above: not paced)")
                          ->type_name("N")
                          ->check(NumberIn("--baud", 0, static_cast<double>(kMaxBaud)))
                          ->group(kDoorGroup);
  // Stays a double from the check to the field, with no rounding as --baud has, so 0.5 arrives as
  // half a minute. The lower bound is inclusive: 0 passes the check.
  CLI::Option* minutes =
      app.add_option_function<double>(
             "--minutes", [&door](double n) { door.minutes = n; },
             "The caller's time in minutes, fractions too (0.5 is 30 seconds), after which the "
             "show ends through its closing credits as a key would end it; with --door, the "
             "most of the drop file's time a caller gets")
          ->type_name("N")
          ->default_str(std::to_string(kDefaultMinutes))
          ->check(NumberIn("--minutes", 0, static_cast<double>(kMaxMinutes)))
          ->group(kDoorGroup);
  CLI::Option* log = app.add_option("--log", door.log_file,
                                    "Also append each call's line (key=value fields: its end and "
                                    "start, seconds, bytes sent, how it ended, the caller; always "
                                    "said on standard error) to FILE, in one write, so that many "
                                    "nodes can share one file")
                         ->type_name("FILE")
                         ->group(kDoorGroup);
  // A caller's line is CP437 at 80x25 without sound: the terminal's choices do not apply.
  for (const char* name : {"--terminal", "--charset", "--colours", "--size", "--opl"}) {
    // get_option() throws when the name is not registered yet, so AddSoundOptions() and
    // AddTerminalOptions() have to run on the same app before this function. Renaming one of those
    // options means changing this list too.
    door_option->excludes(app.get_option(name));
    telnet_option->excludes(app.get_option(name));
  }
  // needs() would demand both host options, while either one is enough here, so the rule is tested
  // by hand. It has to wait for the end of the parse because options may come in any order: --baud
  // 2400 before --door is fine, --baud 2400 alone is refused. The lambda copies the pointers,
  // since these locals are gone when it runs; the options they point to belong to the app.
  app.parse_complete_callback([=] {
    for (const CLI::Option* o : {baud, minutes, log}) {
      if (o->count() > 0 && door_option->count() == 0 && telnet_option->count() == 0) {
        throw CLI::RequiresError(o->get_name(), "--door or --telnet");
      }
    }
  });
  return door_option;
}

CLI::Option* AddCaptureOptions(CLI::App& app, CaptureOptions& capture) {
  // The capture host's options; what CLI11 does not check here the capture checks before it
  // writes anything.
  CLI::Option* render =
      app.add_option("--render", capture.dir,
                     "Run without a window, in emulated time, and write PNG frames, a WAV file "
                     "and a VGM log of the chip into DIR, which must be new or empty (missing "
                     "parent folders are made)")
          ->type_name("DIR")
          ->group(kRenderGroup);
  // The cast drops the fraction: std::to_string on a double writes six decimals, so a limit of 600
  // would read "600.000000" in the help.
  const std::string most_seconds = std::to_string(static_cast<int64_t>(kMaxCaptureSeconds));
  app.add_option("--seconds", capture.seconds,
                 "The longest render, in emulated seconds, at most " + most_seconds +
                     "; it ends earlier when the show does")
      ->type_name("N")
      ->capture_default_str()
      // A microsecond is the emulated clock's step: anything shorter would run nothing.
      ->check(NumberIn("--seconds", 0.000001, kMaxCaptureSeconds))
      ->needs(render)
      ->group(kRenderGroup);
  // Zero is allowed here, unlike for --seconds: it asks for no extra time on the final screen.
  app.add_option("--hold", capture.hold, "Seconds of the final screen kept once the show has ended")
      ->type_name("N")
      ->capture_default_str()
      ->check(NumberIn("--hold", 0, kMaxCaptureSeconds))
      ->needs(render)
      ->group(kRenderGroup);
  // Made into strings once, as the help, the type name and the check all build on them; a renamed
  // constant changes all three.
  const std::string png(kFramesPng), none(kFramesNone);
  app.add_option("--frames", capture.frames,
                 png + ": a PNG file per frame in DIR/frames; " + none +
                     ": no frame files (the WAV, the VGM and the video are made all the same)")
      ->type_name(png + "|" + none)
      ->capture_default_str()
      ->check(OneOf("--frames", {png, none}))
      ->needs(render)
      ->group(kRenderGroup);
  // No check is attached, so a malformed script gets through the parser and is left to the capture
  // host. "none" is only what the help displays; it is not put into the field.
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
  // The handle is kept because --video-size needs this option. The needs form a chain:
  // --video-size asks for --video, which in turn asks for --render.
  CLI::Option* video =
      app.add_option("--video", capture.video,
                     "Also encode a video FILE (with FFmpeg's libraries, in the program): "
                     "H.264 video at a constant 60 frames a second in the size of "
                     "--video-size, mono AAC audio at 48 kHz (asked for 192 kbit/s, FFmpeg's "
                     "encoder spends less where the sound needs less: about 120 for the tune), "
                     "in the container its extension names: " +
                         VideoExtensionList() +
                         ". FILE must not exist yet; missing parent folders are made")
          ->type_name("FILE")
          ->needs(render)
          ->group(kRenderGroup);
  // The result of ParseVideoSize() can be ignored in the callback because the check has already
  // accepted the same text. The default shown is read from the struct when the option is added, so
  // a size changed after that would not appear in the help.
  app.add_option_function<std::string>(
         "--video-size", [&](const std::string& text) { ParseVideoSize(text, capture.video_size); },
         "The video's picture size. The PC's 4:3 screen fills the largest 4:3 area of it, with "
         "black bars beside or above and below it in other shapes, and each of the screen's "
         "pixels gets the same size in it, to within a pixel")
      ->type_name("WxH")
      ->default_str(VideoSizeText(capture.video_size))
      ->check(Satisfies(
          "--video-size",
          [](const std::string& text) {
            // A scratch value takes the parsed size, so that checking a text leaves the capture's
            // own size alone; only the callback writes that.
            VideoSize size;
            return ParseVideoSize(text, size);
          },
          "WIDTHxHEIGHT in even numbers from " + VideoSizeText(kMinVideoSize) + " to " +
              VideoSizeText(kMaxVideoSize)))
      ->needs(video)
      ->group(kRenderGroup);
  // Kept in a variable for --loudness to exclude: each of the two sets the level of the whole
  // track, so only one can be given. The range is symmetric, the same number of decibels down as
  // up.
  CLI::Option* gain =
      app.add_option("--gain", capture.gain_db,
                     "Change the level of the audio, the WAV's and the video's, by DB decibels; "
                     "samples past full scale are held there (a warning says how many)")
          ->type_name("DB")
          ->capture_default_str()
          ->check(NumberIn("--gain", -kMaxGainDb, kMaxGainDb))
          ->needs(render)
          ->group(kRenderGroup);
  app.add_option("--loudness", capture.loudness,
                 "Bring the audio to LUFS, its EBU R128 loudness (video sites play at -14 to "
                 "-16), with one gain for the whole track, lowered where needed to keep the true "
                 "peak under -1 dBTP")
      ->type_name("LUFS")
      ->default_str("the chip's own level")
      ->check(NumberIn("--loudness", kMinLoudnessLufs, kMaxLoudnessLufs))
      ->excludes(gain)
      ->needs(render)
      ->group(kRenderGroup);

  return render;
}

// Only the help group is shared with the door: --ansi is a host of its own, and main makes it
// exclude --render, --door and --telnet. It has no check, so the folder name is passed on as
// typed.
CLI::Option* AddAnsiScreensOptions(CLI::App& app, AnsiScreensOptions& ansi) {
  CLI::Option* ansi_option =
      app.add_option("--ansi", ansi.dir,
                     "Write the advert's screens into DIR as ANSI display files with SAUCE "
                     "records, for a bulletin board to show at logon or an art archive to keep: "
                     "the first layout as the tune leaves it, the second, the third with the "
                     "logo, and the final credit screen (CP437 and ANSI.SYS escapes, 80 "
                     "columns); DIR is made when missing, and its files must be new")
          ->type_name("DIR")
          ->group(kDoorGroup);

  return ansi_option;
}

}  // namespace osb
