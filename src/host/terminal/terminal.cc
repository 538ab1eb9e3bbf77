#include "host/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef OSB_TERMINAL_AUDIO
#include <SDL.h>

#include "host/audio/audio_out.h"
#include "host/audio/quiet_stderr.h"
#endif
#include "host/terminal/cell_feed.h"
#include "host/terminal/key_decoder.h"
#include "show/show_outcome.h"

namespace osb {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kFinalRows = 10;
// How long the terminal is given to take the last bytes when the run ends: a connection that
// stopped reading must not keep us.
constexpr auto kLastWordsWait = std::chrono::milliseconds(1500);
constexpr auto kHangupWait = std::chrono::milliseconds(200);

int Milliseconds(SteadyClock::duration d) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return static_cast<int>(std::clamp<int64_t>(ms, 0, 60'000));
}

void Wake(int fd) {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
}

// The signals the run takes as events, blocked in this thread and every thread started after
// it and read from a signalfd: nothing runs in signal context. SIGPIPE is ignored, so that a
// closed connection shows as EPIPE. Everything is put back as it was at the end.
class SignalEvents {
 public:
  explicit SignalEvents(bool job_control) {
    sigemptyset(&set_);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT}) sigaddset(&set_, s);
    if (job_control) sigaddset(&set_, SIGTSTP);
    pthread_sigmask(SIG_BLOCK, &set_, &previous_mask_);
    fd_ = signalfd(-1, &set_, SFD_NONBLOCK | SFD_CLOEXEC);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous_pipe_);
  }
  ~SignalEvents() {
    if (fd_ >= 0) close(fd_);
    sigaction(SIGPIPE, &previous_pipe_, nullptr);
    // Signals that came after the last look stay pending and act once unblocked, as they would
    // have without us; the ones we handled are gone.
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
  }
  SignalEvents(const SignalEvents&) = delete;
  SignalEvents& operator=(const SignalEvents&) = delete;

  int fd() const { return fd_; }
  // The next signal that came, or 0.
  int Next() {
    signalfd_siginfo info{};
    if (fd_ < 0 || read(fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
    return static_cast<int>(info.ssi_signo);
  }

 private:
  sigset_t set_;
  sigset_t previous_mask_;
  struct sigaction previous_pipe_ {};
  int fd_ = -1;
};

// The picture's way out: writes that never block. A terminal or a pipe is opened again on its
// own, non-blocking (through /proc, so the flags of the descriptor we were given, shared with
// the shell, stay untouched); where that cannot be done (a socket), the given one is made
// non-blocking and put back at the end. A regular file never blocks and is written as given.
class Output {
 public:
  explicit Output(int fd) : fd_(fd) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK)) return;
    // A descriptor not open for writing (the program was started without it) stays as given, so
    // its writes fail as they should instead of reaching what /proc would reopen writable.
    if ((flags & O_ACCMODE) == O_RDONLY) return;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int own =
        open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (flags & O_APPEND));
    if (own >= 0) {
      fd_ = own;
      owned_ = true;
      return;
    }
    if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) saved_flags_ = flags;
  }
  ~Output() {
    if (owned_) close(fd_);
    if (saved_flags_ >= 0) fcntl(fd_, F_SETFL, saved_flags_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  int fd() const { return fd_; }
  bool pending() const { return !pending_.empty(); }
  bool failed() const { return failed_; }
  int error() const { return error_; }
  void Queue(std::string_view bytes) { pending_.append(bytes); }

  // Writes what the descriptor takes now, in one write if it takes it all.
  void Flush() {
    while (!pending_.empty() && !failed_) {
      const ssize_t n = write(fd_, pending_.data(), pending_.size());
      if (n > 0) {
        pending_.erase(0, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      failed_ = true;  // EPIPE, EIO, ...: the connection is gone
      error_ = n < 0 ? errno : EIO;
      pending_.clear();
    }
  }

  // Flushes, waiting at most `limit` for the descriptor to take it all.
  void Drain(SteadyClock::duration limit) {
    const auto deadline = SteadyClock::now() + limit;
    Flush();
    while (pending() && !failed_) {
      const auto left = deadline - SteadyClock::now();
      if (left <= SteadyClock::duration::zero()) return;
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, Milliseconds(left)) < 0 && errno != EINTR) return;
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
        failed_ = true;
        error_ = EPIPE;
        return;
      }
      Flush();
    }
  }

 private:
  int fd_ = -1;
  bool owned_ = false;
  int saved_flags_ = -1;
  bool failed_ = false;
  int error_ = 0;
  std::string pending_;
};

#ifdef OSB_TERMINAL_AUDIO
// The synthesizer on SDL's audio device, opened without video.
class Sound {
 public:
  // Opens the device; false with `error` set when there is none.
  bool Open(const std::string& emulator, int wake, std::string& error) {
    QuietStderr quiet;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      error = SDL_GetError();
      return false;
    }
    sdl_ = true;
    out_ = AudioOut::Open(
        emulator, [wake] { Wake(wake); }, error);
    return out_ != nullptr;
  }
  ~Sound() { Close(); }
  void Close() {
    out_.reset();
    if (sdl_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdl_ = false;
  }
  bool open() const { return out_ != nullptr; }
  void Attach(Machine& machine) {
    if (out_) machine.SubscribeOpl([this](const OplRegisterWrite& w) { out_->Write(w); });
  }
  void Start(SteadyClock::time_point epoch) {
    if (out_) out_->Start(epoch);
  }
  void Tend() {
    if (out_) out_->Tend();
  }
  void Suspend() {
    if (out_) out_->Suspend();
  }
  void Resume(SteadyClock::duration stopped) {
    if (out_) out_->Resume(stopped);
  }

 private:
  bool sdl_ = false;
  std::unique_ptr<AudioOut> out_;
};
#else
// A build without SDL2: no sound device to play on.
class Sound {
 public:
  bool Open(const std::string&, int, std::string& error) {
    error = "this build has no sound";
    return false;
  }
  void Close() {}
  bool open() const { return false; }
  void Attach(Machine&) {}
  void Start(SteadyClock::time_point) {}
  void Tend() {}
  void Suspend() {}
  void Resume(SteadyClock::duration) {}
};
#endif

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
  SignalEvents signals(tty);
  const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0 || signals.fd() < 0) {
    err << "osb-advert: cannot watch for signals and events\n";
    if (wake >= 0) close(wake);
    return 1;
  }

  // Sound first: its one line, if any, must come before the terminal is taken over.
  Sound sound;
  if (options.opl != "off") {
    std::string error;
    if (!sound.Open(options.opl, wake, error)) {
      err << "osb-advert: no audio device (" << error << "); running silent\n";
    }
  }
  err.flush();

  ScreenEncoder encoder(options.charset, options.colours.value_or(ColoursFromEnvironment()),
                        options.braille.value_or(BrailleFromEnvironment()));
  Output out(options.out_fd);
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

  ShowOutcome outcome;
  std::atomic<bool> show_over{false};
  std::thread show([&machine, &outcome, &show_over, wake] {
    outcome = RunShowFlow(machine);
    show_over.store(true);
    Wake(wake);
  });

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
        timeout = Milliseconds(last_input + options.esc_timeout - now);
      }
      if (frame_due && now < hold_until) {
        const int hold = Milliseconds(hold_until - now);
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
      if (show_over.load()) break;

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

  if (!show_over.load()) machine.RequestQuit();
  show.join();
  sound.Close();
  if (options.on_show_end) options.on_show_end(machine);

  const bool show_ended = ending == Ending::kShow && outcome.kind == ShowOutcome::Kind::kEnded;
  if (!out.failed()) {
    std::string last = encoder.Leave();
    if (show_ended) {
      // The last text screen, as it stands now that the show is over.
      feed.Update(machine);
      feed.Take(grid);
      encoder.Lines(grid, kFinalRows, !tty || options.charset == Charset::kCp437, last);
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
