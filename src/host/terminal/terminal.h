// The terminal host: the show in a text terminal, in real time, with sound when there is an
// audio device; or, without termios, on any pair of file descriptors (a bulletin board's door).
//
// The show runs on a thread of its own on a machine paced in real time, powered on at the
// local time of day. The calling thread owns the terminal: it reads key bytes and writes the
// picture (screen_encoder.h), never blocking on either, so a reader that stops reading costs
// frames, not the show's time: the newest picture replaces the ones not yet written.
//
// The run ends, with its exit code, when:
//   the show ends                      0; the terminal is given back and rows 1 to 10 of the
//                                      final text screen are printed
//   SIGINT, SIGTERM, SIGQUIT           128 + the signal number
//   a hang-up: SIGHUP, or the terminal 128 + SIGHUP; 0 with hangup_ends_cleanly (a door's
//   gone (EOF, EIO on input or        caller hanging up is a normal end)
//   output)
//   output failing on pipes (EPIPE)    1, said on standard error
//   input ends (end_on_input_end)      0
//   an illegal function call           IllegalFunctionCall::kExitCode (5)
// Whichever way it ends, the terminal is given back first: main screen, cursor, colours and
// termios as they were. Ctrl+Z gives it back and stops; SIGCONT takes it again and redraws.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "host/terminal/key_decoder.h"
#include "host/terminal/screen_encoder.h"
#include "host/terminal/tty.h"
#include "platform/machine.h"

namespace osb {

struct TerminalOptions {
  std::string opl = "nuked";  // the synthesizer emulator, or "off" to run silent
  Charset charset = Charset::kUtf8;
  // nullopt: 24-bit colour when COLORTERM says truecolor or 24bit, else 16 colours.
  std::optional<ColourDepth> colours;
  // How long a lone ESC waits for the rest of a sequence before it is the Esc key; a slow
  // line that splits sequences needs longer.
  std::chrono::milliseconds esc_timeout{KeyDecoder::kEscTimeoutMs};
  // Stars as braille dots; nullopt: unless TERM says the Linux console, whose font has none.
  std::optional<bool> braille;
  // The terminal's size; nullopt: asked of the terminal, or (not a terminal) the grid's own.
  std::optional<TerminalSize> size;

  // A screen larger than the terminal is cut to its top left instead of asking for a larger
  // terminal: a door's 80x25 caller gets the VGA screens' 30 rows as their top 25, which hold
  // everything the show draws there.
  bool crop_to_size = false;

  int in_fd = 0;   // key bytes
  int out_fd = 1;  // the picture
  // Raw mode and the terminal's signals (resize, Ctrl+Z) when both descriptors are
  // terminals; false never touches termios.
  bool use_termios = true;
  // End the run (exit 0) when input ends; else the show goes on without keys. A terminal's
  // input ending is always a hang-up.
  bool end_on_input_end = false;
  // A door: input ending, SIGHUP and a connection gone on output all end the run with 0.
  bool hangup_ends_cleanly = false;
  // Real time for people; emulated time (as fast as it goes, the time of day noon) for tests.
  Pacing pacing = Pacing::kRealTime;

  // For a door on a slow line: once a frame of `bytes` bytes is written, how long until the
  // next one may be (the pictures that come meanwhile are merged into it). nullptr: no wait.
  std::function<std::chrono::steady_clock::duration(size_t bytes)> pace;
  // For a door on a raw connection: bytes read, turned into key bytes in place (a telnet
  // filter), and bytes to be written, turned into what goes on the line.
  std::function<void(std::string& bytes)> filter_input;
  std::function<void(std::string& bytes)> filter_output;
  // For a door on a raw connection: the caller's window as the connection last reported it
  // (telnet's NAWS), asked after each read; it takes the place of `size`. nullopt: unknown.
  std::function<std::optional<TerminalSize>()> window;

  std::ostream* err = nullptr;  // one-line messages (nullptr: standard error)
  // Called once the machine exists, before the show starts: lets a test watch the run, and a
  // door end the show when the caller's time is up.
  std::function<void(Machine&)> on_machine;
  // Called once the show has stopped, before the terminal is given back.
  std::function<void(const Machine&)> on_show_end;
};

// The depth COLORTERM asks for (truecolor or 24bit), else 16 colours.
ColourDepth ColoursFromEnvironment();
// Braille for the stars, except on the Linux console (TERM=linux).
bool BrailleFromEnvironment();

int RunTerminal(const TerminalOptions& options);

}  // namespace osb
