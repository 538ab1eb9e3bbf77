#include "host/terminal/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "host/audio/audio_playback.h"
#include "host/run/final_screen.h"
#include "host/run/nonblocking_output.h"
#include "host/run/show_outcome.h"
#include "host/run/show_thread.h"
#include "host/run/signal_watch.h"
#include "host/terminal/cell_feed.h"
#include "host/terminal/key_decoder.h"

namespace osb {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How long the terminal is given to take the last bytes when the run ends: a connection that
// stopped reading must not keep us.
constexpr auto kLastWordsWait = std::chrono::milliseconds(1500);
constexpr auto kHangupWait = std::chrono::milliseconds(200);

void Wake(int fd) {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
}

// The signal a terminal's driver makes of a key (its ISIG keys), or 0.
int SignalOfKey(const KeyEvent& k) {
  if (!k.ctrl || k.alt || k.shift) return 0;
  switch (k.key) {
    case PcKey::kC:
      return SIGINT;
    case PcKey::kBackslash:
      return SIGQUIT;
    case PcKey::kZ:
      return SIGTSTP;
    default:
      return 0;
  }
}

}  // namespace

bool BrailleFromEnvironment() {
  const char* term = std::getenv("TERM");
  return !(term && std::string_view(term) == "linux");
}

ColourDepth ColoursFromEnvironment() {
  const char* colorterm = std::getenv("COLORTERM");
  const std::string value = colorterm ? colorterm : "";
  if (value == "truecolor" || value == "24bit") return ColourDepth::kTrueColour;
  return ColourDepth::k16;
}

int RunTerminal(const TerminalOptions& options) {
  std::ostream& err = options.err ? *options.err : std::cerr;
  const bool tty = options.use_termios && isatty(options.in_fd) != 0 && isatty(options.out_fd) != 0;

  // Before any thread starts (SDL's audio thread included), so that all of them inherit it.
  // Resizes and job control are the terminal's own; a hang-up is the input's end too.
  SignalWatch::Options watched{.signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT},
                               .ignore_sigpipe = true};
  if (tty) watched.signals.push_back(SIGTSTP);
  SignalWatch signals(watched);
  const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0 || !signals.valid()) {
    err << "osb-advert: cannot watch for signals and events\n";
    if (wake >= 0) close(wake);
    return 1;
  }

  // Sound first: its one line, if any, must come before the terminal is taken over.
  AudioPlayback sound(
      options.opl, [wake] { Wake(wake); }, err);

  ScreenEncoder encoder(options.charset, options.colours.value_or(ColoursFromEnvironment()),
                        options.braille.value_or(BrailleFromEnvironment()));
  NonBlockingOutput out(options.out_fd);
  RawMode raw;
  if (tty) raw.Enter(options.in_fd);

  // The terminal's size: given, asked of the output when it is a terminal (even when the
  // input is not), or (a plain pipe) the grid's own, whatever it is.
  std::optional<TerminalSize> size = options.size;
  if (!size) size = QuerySize(options.out_fd);
  const bool follow_grid = !size.has_value();
  if (size) encoder.Resize(size->rows, size->columns);

  auto send = [&](std::string bytes) {
    if (bytes.empty() || out.failed()) return;
    if (options.filter_output) options.filter_output(bytes);
    out.Queue(bytes);
    out.Flush();
  };
  send(encoder.Enter());

  MachineSettings settings;
  settings.pacing = options.pacing;
  if (options.pacing == Pacing::kRealTime) settings.power_on_time_of_day_us = HostTimeOfDayUs();
  Machine machine(settings);
  CellFeed feed;
  feed.Attach(machine, [wake] { Wake(wake); });
  sound.Attach(machine);
  if (options.on_machine) options.on_machine(machine);
  sound.Start(machine.Epoch());

  ShowThread show(machine, [wake] { Wake(wake); });

  enum class Ending { kShow, kSignal, kHangup, kOutputFailed, kInputEnded, kFailed };
  Ending ending = Ending::kShow;
  int signal_number = 0;
  std::string failure;
  CellGrid grid;

  // The terminal's side; whatever it throws, the show is stopped and the terminal given back.
  try {
    KeyDecoder decoder(options.charset == Charset::kUtf8);
    std::vector<KeyEvent> keys;
    bool have_grid = false;
    bool frame_due = false;
    bool input_open = true;
    auto last_input = SteadyClock::now();
    auto hold_until = SteadyClock::time_point{};
    std::string bytes;

    auto take_terminal = [&] {
      if (tty) {
        raw.Enter(options.in_fd);
        if (!options.size) {
          size = QuerySize(options.out_fd);
          if (size) encoder.Resize(size->rows, size->columns);
        }
      }
      encoder.Invalidate();
      send(encoder.Enter());
      frame_due = have_grid;
    };
    auto hang_up = [&] {
      ending = Ending::kHangup;
      signal_number = SIGHUP;
    };

    for (bool running = true; running;) {
      auto now = SteadyClock::now();
      int timeout = -1;
      if (decoder.holding()) {
        timeout = PollMilliseconds(last_input + options.esc_timeout - now);
      }
      if (frame_due && now < hold_until) {
        const int hold = PollMilliseconds(hold_until - now);
        timeout = timeout < 0 ? hold : std::min(timeout, hold);
      }
      pollfd fds[4] = {
          {signals.fd(), POLLIN, 0}, {wake, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLOUT, 0}};
      if (input_open) fds[2].fd = options.in_fd;
      if (out.pending()) fds[3].fd = out.fd();
      if (poll(fds, 4, timeout) < 0 && errno != EINTR) {
        failure = std::string("poll: ") + std::strerror(errno);
        ending = Ending::kFailed;
        break;
      }
      now = SteadyClock::now();

      for (int sig; running && (sig = signals.Next()) != 0;) {
        if (sig == SIGWINCH) {
          if (!follow_grid && !options.size) {
            size = QuerySize(options.out_fd);
            if (size) encoder.Resize(size->rows, size->columns);
            frame_due = have_grid;
          }
        } else if (sig == SIGTSTP) {
          send(encoder.Leave());
          out.Drain(kLastWordsWait);
          raw.Restore();
          // The show and its sound take up where they stopped, in step, on SIGCONT.
          machine.Suspend();
          sound.Suspend();
          raise(SIGSTOP);  // the whole process stops here until SIGCONT
          sound.Resume(machine.Resume());
          take_terminal();
          for (int next; (next = signals.Next()) != 0 && next == SIGCONT;) {
          }
        } else if (sig == SIGCONT) {
          take_terminal();  // stopped by someone else: the screen may hold anything now
        } else if (sig == SIGHUP) {
          hang_up();
          running = false;
        } else {
          ending = Ending::kSignal;
          signal_number = sig;
          running = false;
        }
      }
      if (!running) break;
      if (fds[1].revents & POLLIN) {
        uint64_t count;
        [[maybe_unused]] const ssize_t n = read(wake, &count, sizeof count);
      }
      if (show.ended()) break;

      if (input_open && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buffer[4096];
        const ssize_t n = read(options.in_fd, buffer, sizeof buffer);
        if (n > 0) {
          std::string in(buffer, static_cast<size_t>(n));
          if (options.filter_input) options.filter_input(in);
          if (const auto window = options.window ? options.window() : std::nullopt;
              window && (!size || window->rows != size->rows || window->columns != size->columns)) {
            size = window;
            encoder.Resize(size->rows, size->columns);
            frame_due = have_grid;
          }
          decoder.Feed(in, keys);
          last_input = now;
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          input_open = false;  // end of input, EIO, ECONNRESET...
          if (tty || options.hangup_ends_cleanly) {
            hang_up();
            break;
          }
          if (options.end_on_input_end) {
            ending = Ending::kInputEnded;
            break;
          }
        }
      }
      if (decoder.holding() && now - last_input >= options.esc_timeout) {
        decoder.Flush(keys);
      }
      for (const KeyEvent& k : keys) {
        // A terminal speaking the unambiguous keyboard protocol sends Ctrl+C, Ctrl+\ and
        // Ctrl+Z as keys, not as the signals its driver makes of them; they stay signals.
        const int sig = tty ? SignalOfKey(k) : 0;
        if (sig != 0) {
          raise(sig);
        } else {
          machine.PostKey(k);
        }
      }
      keys.clear();
      sound.Tend();

      if (feed.Take(grid)) {
        have_grid = true;
        frame_due = true;
      }
      if (fds[3].revents & POLLOUT) out.Flush();
      if (frame_due && !out.pending() && now >= hold_until) {
        frame_due = false;
        if (follow_grid && (!size || size->rows != grid.rows || size->columns != grid.columns)) {
          size = TerminalSize{grid.rows, grid.columns};
          encoder.Resize(size->rows, size->columns);
        }
        bytes.clear();
        encoder.Frame(options.crop_to_size && size ? grid.Cropped(size->rows, size->columns) : grid,
                      bytes);
        if (!bytes.empty()) {
          send(bytes);
          if (options.pace) hold_until = now + options.pace(bytes.size());
        }
      }
      if (out.failed()) {
        // A terminal that cannot be written to any more has hung up.
        if (tty || options.hangup_ends_cleanly) {
          hang_up();
        } else {
          ending = Ending::kOutputFailed;
        }
        break;
      }
    }
  } catch (const std::exception& e) {
    ending = Ending::kFailed;
    failure = e.what();
  }

  if (!show.ended()) machine.RequestQuit();
  show.Join();
  const ShowOutcome& outcome = show.outcome();
  sound.Close();
  if (options.on_show_end) options.on_show_end(machine);

  const bool show_ended = ending == Ending::kShow && outcome.kind == ShowOutcome::Kind::kEnded;
  if (!out.failed()) {
    std::string last = encoder.Leave();
    if (show_ended) {
      const bool cp437 = options.charset == Charset::kCp437;
      last +=
          FinalScreenText(machine.display(), {.ansi = true, .cp437 = cp437, .crlf = !tty || cp437});
    }
    send(last);
    out.Drain(ending == Ending::kHangup ? kHangupWait : kLastWordsWait);
  }
  raw.Restore();
  close(wake);

  switch (ending) {
    case Ending::kHangup:
      if (options.hangup_ends_cleanly) return 0;
      return ExitCode(Interrupted(outcome, signal_number));
    case Ending::kSignal:
      return ExitCode(Interrupted(outcome, signal_number));
    case Ending::kOutputFailed:
      err << "osb-advert: the terminal's connection is gone (" << std::strerror(out.error())
          << ")\n";
      return 1;
    case Ending::kFailed:
      err << "osb-advert: the terminal host failed: " << failure << "\n";
      return 1;
    case Ending::kInputEnded:
    case Ending::kShow:
      break;
  }
  if (const std::string error = OutcomeError(outcome); !error.empty()) err << error << "\n";
  return ExitCode(outcome);
}

}  // namespace osb
