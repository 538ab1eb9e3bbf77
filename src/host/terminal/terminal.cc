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
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/audio/audio_playback.h"
#include "host/run/charset.h"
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

// The rows of the VGA screens the show draws on: the rest of their 30 stay blank, so a
// terminal of the text screens' 25 rows shows them cut to that, as a door does.
constexpr int kDrawnRows = 25;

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

bool BrailleFromEnvironment() { return !TerminalIs("linux"); }

Escapes EscapesFromEnvironment() {
  return TerminalIs("dumb") ? Escapes::kAnsiSys : Escapes::kToday;
}

ColourDepth ColoursFromEnvironment() {
  const char* colorterm = std::getenv("COLORTERM");
  const std::string value = colorterm ? colorterm : "";
  if (value == "truecolor" || value == "24bit") return ColourDepth::kTrueColour;
  return ColourDepth::k16;
}

namespace {

// One run of the show on a terminal over its connection, in named steps: the terminal taken,
// the show started, the loop that carries keys in and frames out, and the terminal given back
// with the run's exit code. Everything but the show thread runs on the calling thread, except
// that the show thread writes a frame itself at the retrace that makes it when the line can
// take it then: a frame wakes one thread, not the show's and then this one. The calling
// thread is woken only for what the show thread cannot finish (output the line did not take
// at once, a paced line's wait) and for keys, signals and sound. All the session's state
// past the wait is the calling thread's or, under `mutex_`, the show thread's for a frame.
class Session {
 public:
  Session(const TerminalOptions& options, Connection& line, SignalWatch& signals, int wake,
          AudioPlayback& sound, std::ostream& err)
      : options_(options),
        line_(line),
        signals_(signals),
        wake_(wake),
        sound_(sound),
        err_(err),
        tty_(line.use_termios() && isatty(line.in_fd()) != 0 && isatty(line.out_fd()) != 0),
        charset_(options.charset.value_or(CharsetFromEnvironment())),
        encoder_(charset_, options.colours.value_or(ColoursFromEnvironment()),
                 options.braille.value_or(BrailleFromEnvironment()),
                 options.escapes.value_or(EscapesFromEnvironment())),
        out_(line.out_fd()),
        decoder_(charset_ == Charset::kUtf8) {}

  bool tty() const { return tty_; }

  // Raw mode, the terminal's size, and the screen taken over.
  void TakeTerminal() {
    if (tty_) raw_.Enter(line_.in_fd());
    // The terminal's size: given, asked of the output when it is a terminal (even when the
    // input is not), or (a plain pipe) the grid's own, whatever it is.
    size_ = options_.size;
    if (!size_) size_ = QuerySize(line_.out_fd());
    follow_grid_ = !size_.has_value();
    if (size_) encoder_.Resize(size_->rows, size_->columns, options_.size.has_value());
    Send(encoder_.Enter());
    taken_ = true;
  }

  // The machine made, watched and started on its own thread.
  void StartShow() {
    MachineSettings settings;
    settings.pacing = options_.pacing;
    if (options_.pacing == Pacing::kRealTime) {
      settings.power_on_time_of_day_us = HostTimeOfDayUs();
    }
    machine_.emplace(settings);
    const int wake = wake_;
    feed_.Attach(*machine_, [this] { ShowFrame(); });
    sound_.Attach(*machine_);
    if (options_.before_show) options_.before_show(*machine_);
    if (options_.on_machine) options_.on_machine(*machine_);
    sound_.Start(*machine_);
    show_.emplace(*machine_, [wake] { Wake(wake); });
  }

  // Until the show ends or the terminal's side does; whatever that throws, the show is then
  // stopped and the terminal given back.
  void Run() {
    try {
      while (Step()) {
      }
    } catch (const std::exception& e) {
      End(Ending::kFailed);
      failure_ = e.what();
    }
  }

  // The show stopped, the last words written, the terminal given back; the exit code.
  int Conclude() {
    if (!show_->ended()) machine_->RequestQuit();
    show_->Join();
    const ShowOutcome& outcome = show_->outcome();
    sound_.Close();
    if (options_.on_show_end) options_.on_show_end(*machine_);

    const bool show_ended = ending_ == Ending::kShow && outcome.kind == ShowOutcome::Kind::kEnded;
    if (!out_.failed()) {
      std::string last = taken_ ? encoder_.Leave() : "";
      if (show_ended) {
        const bool cp437 = charset_ == Charset::kCp437;
        last += FinalScreenText(machine_->display(),
                                {.ansi = true, .charset = charset_, .crlf = !tty_ || cp437});
      }
      Send(last);
      out_.Drain(ending_ == Ending::kHangup ? kHangupWait : kLastWordsWait);
    }
    raw_.Restore();

    switch (ending_) {
      case Ending::kHangup:
        line_.HungUp();
        if (line_.HangupEndsCleanly()) return 0;
        return ExitCode(Interrupted(outcome, SIGHUP));
      case Ending::kSignal:
        return ExitCode(Interrupted(outcome, signal_number_));
      case Ending::kOutputFailed:
        err_ << "osb-advert: the terminal's connection is gone (" << std::strerror(out_.error())
             << ")\n";
        return 1;
      case Ending::kFailed:
        err_ << "osb-advert: the terminal host failed: " << failure_ << "\n";
        return 1;
      case Ending::kShow:
        break;
    }
    if (const std::string error = OutcomeError(outcome); !error.empty()) err_ << error << "\n";
    return ExitCode(outcome);
  }

 private:
  enum class Ending { kShow, kSignal, kHangup, kOutputFailed, kFailed };

  // The show thread, at a retrace that changed the picture: the frame written now if the line
  // takes it, else the calling thread woken to write it when it can.
  void ShowFrame() {
    {
      std::lock_guard lock(mutex_);
      if (feed_.Take(grid_)) {
        have_grid_ = true;
        frame_due_ = true;
      }
      WriteFrame(SteadyClock::now());
      if (!frame_due_ && !out_.pending() && !out_.failed()) return;
    }
    Wake(wake_);
  }

  // One pass of the loop: a wait, then signals, keys, sound and the next frame. False once the
  // run is over.
  bool Step() {
    pollfd fds[4] = {
        {signals_.fd(), POLLIN, 0}, {wake_, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLOUT, 0}};
    int timeout;
    {
      std::lock_guard lock(mutex_);
      if (input_open_ && SteadyClock::now() >= input_hold_until_) fds[2].fd = line_.in_fd();
      if (out_.pending()) fds[3].fd = out_.fd();
      timeout = Timeout(SteadyClock::now());
    }
    // What the show thread leaves undone after this look wakes the wait.
    if (poll(fds, 4, timeout) < 0 && errno != EINTR) {
      failure_ = std::string("poll: ") + std::strerror(errno);
      return End(Ending::kFailed);
    }
    std::lock_guard lock(mutex_);
    const auto now = SteadyClock::now();
    if (!TakeSignals()) return false;
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      [[maybe_unused]] const ssize_t n = read(wake_, &count, sizeof count);
    }
    if (show_->ended()) return false;
    if (input_open_ && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) && !ReadKeys(now)) {
      return false;
    }
    PostKeys(now);
    sound_.Tend();
    if (feed_.Take(grid_)) {
      have_grid_ = true;
      frame_due_ = true;
    }
    if (fds[3].revents & POLLOUT) out_.Flush();
    WriteFrame(now);
    if (out_.failed()) {
      // A terminal that cannot be written to any more has hung up.
      return End(tty_ || line_.HangupEndsCleanly() ? Ending::kHangup : Ending::kOutputFailed);
    }
    return true;
  }

  // Until the decoder's held ESC is due, or the line's pace lets the next frame go.
  int Timeout(SteadyClock::time_point now) const {
    int timeout = -1;
    if (decoder_.holding()) timeout = PollMilliseconds(last_input_ + options_.esc_timeout - now);
    if (frame_due_ && now < hold_until_) {
      const int hold = PollMilliseconds(hold_until_ - now);
      timeout = timeout < 0 ? hold : std::min(timeout, hold);
    }
    if (input_open_ && now < input_hold_until_) {
      const int hold = PollMilliseconds(input_hold_until_ - now);
      timeout = timeout < 0 ? hold : std::min(timeout, hold);
    }
    return timeout;
  }

  // The signals that came; false when one ends the run.
  bool TakeSignals() {
    for (int sig; (sig = signals_.Next()) != 0;) {
      if (sig == SIGWINCH) {
        if (!options_.size) AskSize();
      } else if (sig == SIGTSTP) {
        Stop();
      } else if (sig == SIGCONT) {
        // After our own stop, or someone else's: the screen may hold anything now. A signal
        // sent while we were stopped comes before it (kill sends SIGTERM, then SIGCONT; the
        // lower number is read first), so a run it ends is not taken back first: a job
        // continued in the background would stop again on raw mode (SIGTTOU).
        Retake();
      } else if (sig == SIGHUP) {
        return End(Ending::kHangup);
      } else {
        signal_number_ = sig;
        return End(Ending::kSignal);
      }
    }
    return true;
  }

  // Ctrl+Z: the terminal given back, the process stopped until SIGCONT; the show and its
  // sound take up where they stopped, in step. The SIGCONT that woke us is still to be read:
  // it takes the terminal again.
  void Stop() {
    Send(encoder_.Leave());
    taken_ = false;
    out_.Drain(kLastWordsWait);
    raw_.Restore();
    machine_->Suspend();
    sound_.Suspend();
    raise(SIGSTOP);  // the whole process stops here until SIGCONT
    sound_.Resume(machine_->Resume());
  }

  void Retake() {
    if (tty_) {
      raw_.Enter(line_.in_fd());
      if (!options_.size) AskSize();
    }
    encoder_.Invalidate();
    Send(encoder_.Enter());
    taken_ = true;
    frame_due_ = have_grid_;
  }

  // A terminal that started at 0x0 (no size) and has one now is followed from then on.
  void AskSize() {
    const std::optional<TerminalSize> asked = QuerySize(line_.out_fd());
    if (!asked) return;
    size_ = asked;
    follow_grid_ = false;
    encoder_.Resize(size_->rows, size_->columns);
    frame_due_ = have_grid_;
  }

  // Key bytes from the line, and the line's window; false when its end ends the run.
  bool ReadKeys(SteadyClock::time_point now) {
    char buffer[4096];
    const ssize_t n = read(line_.in_fd(), buffer, sizeof buffer);
    if (n > 0) {
      input_hold_until_ = now + line_.Took(static_cast<size_t>(n));
      std::string in(buffer, static_cast<size_t>(n));
      line_.Received(in);
      if (const auto window = line_.Window();
          window && (!size_ || window->rows != size_->rows || window->columns != size_->columns)) {
        size_ = window;
        encoder_.Resize(size_->rows, size_->columns);
        frame_due_ = have_grid_;
      }
      decoder_.Feed(in, keys_);
      last_input_ = now;
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      input_open_ = false;  // end of input, EIO, ECONNRESET...; pipes go on without keys
      if (tty_ || line_.HangupEndsCleanly()) return End(Ending::kHangup);
    }
    return true;
  }

  void PostKeys(SteadyClock::time_point now) {
    if (decoder_.holding() && now - last_input_ >= options_.esc_timeout) decoder_.Flush(keys_);
    for (const KeyEvent& k : keys_) {
      // A terminal speaking the unambiguous keyboard protocol sends Ctrl+C, Ctrl+\ and
      // Ctrl+Z as keys, not as the signals its driver makes of them; they stay signals.
      const int sig = tty_ ? SignalOfKey(k) : 0;
      if (sig != 0) {
        raise(sig);
      } else {
        machine_->PostKey(k);
      }
    }
    keys_.clear();
  }

  // The newest grid, once what went before is written and the line's pace allows.
  void WriteFrame(SteadyClock::time_point now) {
    if (!taken_ || !frame_due_ || out_.pending() || now < hold_until_) return;
    frame_due_ = false;
    if (follow_grid_ && (!size_ || size_->rows != grid_.rows || size_->columns != grid_.columns)) {
      size_ = TerminalSize{grid_.rows, grid_.columns};
      encoder_.Resize(size_->rows, size_->columns);
    }
    bytes_.clear();
    if (line_.CropsToSize() && size_) {
      encoder_.Frame(grid_.Cropped(size_->rows, size_->columns), bytes_);
    } else if (size_ && grid_.rows > kDrawnRows && size_->rows < grid_.rows) {
      encoder_.Frame(grid_.Cropped(kDrawnRows, grid_.columns), bytes_);
    } else {
      encoder_.Frame(grid_, bytes_);
    }
    if (bytes_.empty()) return;
    const size_t size = bytes_.size();
    SendInPlace(bytes_);  // the frame's buffer, not a copy a frame
    hold_until_ = now + line_.Sent(size);
  }

  void Send(std::string bytes) { SendInPlace(bytes); }
  // The line may rewrite the bytes it is given (a caller's line doubles its telnet escapes).
  void SendInPlace(std::string& bytes) {
    if (bytes.empty() || out_.failed()) return;
    line_.Sending(bytes);
    out_.Queue(bytes);
    out_.Flush();
  }

  bool End(Ending ending) {
    ending_ = ending;
    return false;
  }

  const TerminalOptions& options_;
  Connection& line_;
  SignalWatch& signals_;
  const int wake_;
  AudioPlayback& sound_;
  std::ostream& err_;
  const bool tty_;
  const Charset charset_;

  ScreenEncoder encoder_;
  NonBlockingOutput out_;
  RawMode raw_;
  std::optional<TerminalSize> size_;
  bool follow_grid_ = false;
  bool taken_ = false;  // the screen is ours: from Enter to Leave

  std::mutex mutex_;  // held by the calling thread past its wait, and by the show's frames
  std::optional<Machine> machine_;
  CellFeed feed_;
  std::optional<ShowThread> show_;  // last but the loop's state: joined before the rest goes

  KeyDecoder decoder_;
  std::vector<KeyEvent> keys_;
  CellGrid grid_;
  std::string bytes_;
  bool have_grid_ = false;
  bool frame_due_ = false;
  bool input_open_ = true;
  SteadyClock::time_point last_input_ = SteadyClock::now();
  SteadyClock::time_point hold_until_{};
  SteadyClock::time_point input_hold_until_{};
  Ending ending_ = Ending::kShow;
  int signal_number_ = 0;
  std::string failure_;
};

}  // namespace

int RunTerminal(const TerminalOptions& options) {
  std::ostream& err = options.err ? *options.err : std::cerr;
  Connection standard(STDIN_FILENO, STDOUT_FILENO);
  Connection& line = options.connection ? *options.connection : standard;
  const bool tty = line.use_termios() && isatty(line.in_fd()) != 0 && isatty(line.out_fd()) != 0;

  // Before any thread starts (SDL's audio thread included), so that all of them inherit it.
  // Resizes and job control are a terminal's own; SIGPIPE shows a closed connection as EPIPE.
  SignalWatch::Options watched{.signals = {std::begin(kStopSignals), std::end(kStopSignals)},
                               .ignore_sigpipe = true};
  watched.signals.insert(watched.signals.end(), {SIGWINCH, SIGCONT});
  if (tty) watched.signals.push_back(SIGTSTP);
  SignalWatch signals(watched);
  const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0 || !signals.valid()) {
    err << "osb-advert: cannot watch for signals and events\n";
    if (wake >= 0) close(wake);
    return 1;
  }
  int code = 1;
  {
    // Sound first: its one line, if any, must come before the terminal is taken over.
    AudioPlayback sound(
        options.opl, [wake] { Wake(wake); }, err);
    Session session(options, line, signals, wake, sound, err);
    session.TakeTerminal();
    session.StartShow();
    session.Run();
    code = session.Conclude();
  }
  close(wake);
  return code;
}

}  // namespace osb
