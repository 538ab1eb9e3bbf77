// The terminal host: the show in a text terminal, in real time, with sound when there is an
// audio device; or, without termios, on any connection (connection.h): plain pipes, a
// bulletin board's caller.
//
// The show runs on a thread of its own on a machine paced in real time, powered on at the
// local time of day. The calling thread owns the terminal: it reads key bytes and writes the
// picture (screen_encoder.h), never blocking on either, so a reader that stops reading costs
// frames, not the show's time: the newest picture replaces the ones not yet written.
//
// The run ends, with its exit code, when:
//   the show ends                      0; the terminal is given back and rows 1 to 10 of the
//                                      final text screen are printed
//   SIGINT, SIGTERM, SIGQUIT, the      128 + the signal number
//   others that stop a process
//   (kStopSignals)
//   a hang-up: SIGHUP, or the terminal 128 + SIGHUP; 0 on a connection whose hang-up ends
//   gone (EOF, EIO on input or        cleanly (a door's caller hanging up is a normal end)
//   output)
//   output failing on pipes (EPIPE)    1, said on standard error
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

#include "host/audio/audio_playback.h"
#include "host/run/run_observer.h"
#include "host/run/show_phase.h"
#include "host/terminal/connection.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/pixel_probe.h"
#include "host/terminal/screen_encoder.h"
#include "host/terminal/tty.h"
#include "platform/machine.h"

namespace osb {

struct TerminalOptions {
  std::string opl{kDefaultOpl};  // the synthesizer emulator, or OplSynth::kNone to run silent
  // nullopt: the locale's (CharsetFromEnvironment).
  std::optional<Charset> charset;
  // nullopt: ANSI.SYS's alone on a dumb terminal (TERM=dumb), else today's.
  std::optional<Escapes> escapes;
  // nullopt: 24-bit colour when COLORTERM says truecolor or 24bit, else 16 colours.
  std::optional<ColourDepth> colours;
  // How long a lone ESC waits for the rest of a sequence before it is the Esc key; a slow
  // line that splits sequences needs longer.
  std::chrono::milliseconds esc_timeout{KeyDecoder::kEscTimeoutMs};
  // Stars as braille dots; nullopt: unless TERM says the Linux console, whose font has none.
  std::optional<bool> braille;
  // The terminal's size; nullopt: asked of the terminal, or (not a terminal) the grid's own.
  std::optional<TerminalSize> size;
  // The show's own pixels (pixel_picture.h) instead of cells; nullopt: asked of a terminal of
  // our own (kAuto), cells on a connection (a caller's line cannot carry the picture).
  std::optional<PixelChoice> pixels;

  // The line it runs over; nullptr: standard input and output.
  Connection* connection = nullptr;
  // Real time for people; emulated time (as fast as it goes, the time of day noon) for tests.
  Pacing pacing = Pacing::kRealTime;
  // Where the show says which phase it is in (a door's time limit reads it); nullptr: nowhere.
  ShowProgress* progress = nullptr;

  // A test's look at the run (one-line messages to its `err`).
  RunObserver observer;
  // The host's own bookings on the machine, before the show starts: a door's time limit.
  std::function<void(Machine&)> before_show;
  // Called once the show has stopped, before the terminal is given back.
  std::function<void(const Machine&)> on_show_end;
};

// The depth COLORTERM asks for (truecolor or 24bit), else 16 colours.
ColourDepth ColoursFromEnvironment();
// Braille for the stars, except on the Linux console (TERM=linux).
bool BrailleFromEnvironment();
// ANSI.SYS's escapes alone on a dumb terminal (TERM=dumb), else today's.
Escapes EscapesFromEnvironment();

int RunTerminal(const TerminalOptions& options);

}  // namespace osb
