#include "host/terminal/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "host/audio/audio_playback.h"
#include "host/run/charset.h"
#include "host/run/final_screen.h"
#include "host/run/nonblocking_output.h"
#include "host/run/show_outcome.h"
#include "host/run/show_thread.h"
#include "host/run/signal_watch.h"
#include "host/terminal/cell_picture.h"
#include "host/terminal/layout.h"
#include "host/terminal/pixel_picture.h"
#include "host/terminal/terminal_input.h"
#include "host/terminal/terminal_output.h"
#include "host/terminal/terminfo.h"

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

// Both descriptors are the same terminal device.
bool SameTerminal(int a, int b) {
  struct stat sa {
  }, sb{};
  return isatty(a) && isatty(b) && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 &&
         sa.st_rdev == sb.st_rdev;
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

bool OverSsh() {
  for (const char* name : {"SSH_CONNECTION", "SSH_TTY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

namespace {

// How long a terminal that answers nothing is waited for at the start. Every terminal answers
// the device attributes, so this is paid only by the few that do not; a slow line's answer
// that came later would reach the show as keys.
constexpr auto kProbeWait = std::chrono::milliseconds(1000);

// The picture the terminal is shown: its own pixels where it can draw them and was asked (or,
// on auto, says it can), else cells.
std::unique_ptr<TerminalPicture> ChoosePicture(const TerminalOptions& options, Connection& line,
                                               bool tty, Charset charset, ColourDepth colours) {
  const PixelChoice choice =
      options.pixels.value_or(options.connection ? PixelChoice::kOff : PixelChoice::kAuto);
  // On auto, only a terminal of our own is asked: a caller's line is asked when --pixels says.
  std::optional<PixelProtocol> protocol;
  CellPixels cell;
  // The Linux console and a dumb terminal draw no pictures, and might show the question.
  const bool may_ask = tty && !TerminalIs("linux") && !TerminalIs("dumb");
  if (choice != PixelChoice::kOff && (may_ask || choice != PixelChoice::kAuto)) {
    // The answers come back raw, not echoed; the session takes raw mode again for itself.
    RawMode raw;
    if (tty) raw.Enter(line.in_fd());
    const PixelAnswers answers = ProbePixels(line, kProbeWait);
    cell = answers.cell;
    if (choice == PixelChoice::kKitty) protocol = PixelProtocol::kKitty;
    if (choice == PixelChoice::kSixel) protocol = PixelProtocol::kSixel;
    if (choice == PixelChoice::kAuto) protocol = answers.Best();
    // A terminal that says nothing of its cells has the VGA font's.
    if (protocol && !cell.known()) cell = {8, 16};
  }
  if (protocol) {
    return std::make_unique<PixelPicture>(*protocol, cell, tty ? line.out_fd() : -1);
  }
  return std::make_unique<CellPicture>(charset, colours,
                                       options.braille.value_or(BrailleFromEnvironment()),
                                       options.escapes.value_or(EscapesFromEnvironment()));
}

}  // namespace

ColourDepth ColoursFromEnvironment() {
  const char* colorterm = std::getenv("COLORTERM");
  const std::string value = colorterm ? colorterm : "";
  if (value == "truecolor" || value == "24bit") return ColourDepth::kTrueColour;
  // Fewer than 16 where terminfo says so (none on a VT100); else the 16 every terminal of
  // today has, also where terminfo does not know the terminal.
  const std::optional<int> colours = TerminfoColours(std::getenv("TERM"));
  if (colours && *colours < 8) return ColourDepth::kNone;
  if (colours && *colours < 16) return ColourDepth::k8;
  return ColourDepth::k16;
}

namespace {

// One run of the show on a terminal over its connection, in named steps: the terminal taken,
// the show started, the loop that carries keys in and frames out, and the terminal given back
// with the run's exit code. The session itself keeps the terminal device (raw mode, job
// control, the signals), the show's thread and the loop; the size is the layout's
// (layout.h), the keys the input's (terminal_input.h), the frames the output's
// (terminal_output.h). Everything but the show thread runs on the calling thread, except that
// the show thread writes a frame itself at the retrace that makes it when the line can take it
// then: a frame wakes one thread, not the show's and then this one. The calling thread is
// woken only for what the show thread cannot finish (output the line did not take at once, a
// paced line's wait) and for keys, signals and sound. Past the wait, the layout, the input and
// the output are the calling thread's or, under `mutex_`, the show thread's for a frame.
class Session {
 public:
  // `said_meanwhile` holds what was to be said on standard error while the show had the
  // terminal: it is said once the terminal is given back.
  Session(const TerminalOptions& options, Connection& line, SignalWatch& signals, int wake,
          AudioPlayback& sound, std::ostream& err, const std::ostringstream& said_meanwhile)
      : options_(options),
        line_(line),
        signals_(signals),
        wake_(wake),
        sound_(sound),
        err_(err),
        said_meanwhile_(said_meanwhile),
        tty_(line.use_termios() && isatty(line.in_fd()) != 0 && isatty(line.out_fd()) != 0),
        charset_(options.charset.value_or(CharsetFromEnvironment())),
        colours_(options.colours.value_or(ColoursFromEnvironment())),
        layout_(line.CropsToSize() ? TerminalLayout::Cut::kToSize
                                   : TerminalLayout::Cut::kToDrawnRows),
        picture_(ChoosePicture(options, line, tty_, charset_, colours_)),
        output_(line, *picture_),
        input_(line, charset_ == Charset::kUtf8, options.esc_timeout) {}

  // Raw mode, the terminal's size, and the screen taken over.
  void TakeTerminal() {
    if (tty_) raw_.Enter(line_.in_fd());
    // The size given, else asked of the output when it is a terminal (even when the input is
    // not); a plain pipe has none, and the layout follows the screen's own.
    if (options_.size) {
      layout_.Given(*options_.size);
    } else {
      layout_.Asked(QuerySize(line_.out_fd()));
    }
    // A window the line already knows (a caller's, told before the show).
    if (const auto window = line_.Window()) layout_.Window(*window);
    output_.TakeScreen();
  }

  // The machine made, watched and started on its own thread.
  void StartShow() {
    MachineSettings settings;
    settings.pacing = options_.pacing;
    if (options_.pacing == Pacing::kRealTime) {
      settings.power_on_time_of_day_us = HostTimeOfDayUs();
    }
    if (options_.host_clock) settings.host_clock = options_.host_clock;
    machine_.emplace(settings);
    const int wake = wake_;
    picture_->Attach(*machine_, [this] { ShowFrame(); });
    sound_.Attach(*machine_);
    if (options_.before_show) options_.before_show(*machine_);
    if (options_.observer.on_machine) options_.observer.on_machine(*machine_);
    sound_.Start(*machine_);
    FollowSize();  // a terminal too small from the start holds the show before its first step
    show_.emplace(*machine_, options_.progress, [wake] { Wake(wake); });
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
    if (!output_.failed()) {
      std::string final_screen;
      if (show_ended) {
        const bool cp437 = charset_ == Charset::kCp437;
        // Where the show was: in a larger terminal the credits were typed centred.
        const Display& display = machine_->display();
        const Placement at = layout_.Place(display.info().rows, display.info().columns);
        final_screen = FinalScreenText(display, {.ansi = colours_ != ColourDepth::kNone,
                                                 .bright_as_bold = colours_ == ColourDepth::k8,
                                                 .charset = charset_,
                                                 .crlf = !tty_ || cp437,
                                                 .top = at.fits() ? at.top : 1,
                                                 .left = at.fits() ? at.left : 1});
      }
      output_.GiveScreenBack(final_screen);
      output_.Drain(ending_ == Ending::kHangup ? kHangupWait : kLastWordsWait);
    }
    raw_.Restore();
    err_ << said_meanwhile_.str();

    switch (ending_) {
      case Ending::kHangup:
        line_.HungUp();
        if (line_.HangupEndsCleanly()) return 0;
        return ExitCode(Interrupted(outcome, SIGHUP));
      case Ending::kSignal:
        return ExitCode(Interrupted(outcome, signal_number_));
      case Ending::kOutputFailed:
        err_ << "osb-advert: the terminal's connection is gone (" << std::strerror(output_.error())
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
      output_.Update();
      output_.WriteFrame(SteadyClock::now(), layout_);
      if (!output_.frame_due() && !output_.pending() && !output_.failed()) return;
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
      const auto now = SteadyClock::now();
      fds[2].fd = input_.PollFd(now);
      if (output_.pending()) fds[3].fd = output_.fd();
      timeout = Soonest(input_.Timeout(now), output_.Timeout(now));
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
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) && !ReadKeys(now)) {
      return false;
    }
    PostKeys(now);
    sound_.Tend();
    output_.Update();
    if (fds[3].revents & POLLOUT) output_.Flush();
    output_.WriteFrame(now, layout_);
    if (output_.failed()) {
      // A terminal that cannot be written to any more has hung up.
      return End(tty_ || line_.HangupEndsCleanly() ? Ending::kHangup : Ending::kOutputFailed);
    }
    return true;
  }

  // poll(2)'s timeout for the sooner of two, -1 being never.
  static int Soonest(int a, int b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); }

  // The signals that came; false when one ends the run.
  bool TakeSignals() {
    for (int sig; (sig = signals_.Next()) != 0;) {
      if (sig == SIGWINCH) {
        AskSize();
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

  // Ctrl+Z: the terminal given back, the show held and the process stopped until SIGCONT. The
  // SIGCONT that woke us is still to be read: it takes the terminal again, and lets the show
  // go on if the terminal's size (maybe changed meanwhile) allows.
  void Stop() {
    output_.GiveScreenBack();
    output_.Drain(kLastWordsWait);
    raw_.Restore();
    Hold();
    raise(SIGSTOP);  // the whole process stops here until SIGCONT
  }

  void Retake() {
    if (tty_) {
      raw_.Enter(line_.in_fd());
      AskSize();
    }
    output_.Redraw();
    output_.TakeScreen();
    FollowSize();
  }

  // The terminal's size asked again; a terminal that started with none (0x0) is followed from
  // its first.
  void AskSize() {
    if (layout_.Asked(QuerySize(line_.out_fd()))) output_.Redraw();
    FollowSize();
  }

  // The show held while the terminal is too small for it (the request for a larger one on
  // screen), and let go once it is large enough.
  void FollowSize() {
    if (picture_->Shows(layout_)) {
      Release();
    } else {
      Hold();
    }
  }

  // The show and its sound held where they are, and taken up there, in step: the held time is
  // left out of both.
  void Hold() {
    if (held_) return;
    held_ = true;
    machine_->Suspend();
    sound_.Suspend();
    // Held before its first retrace, the show has not asked for a frame: the loop is woken to
    // write the request.
    output_.Redraw();
    Wake(wake_);
  }
  void Release() {
    if (!held_) return;
    held_ = false;
    sound_.Resume(machine_->Resume());
  }

  // Key bytes from the line, and the line's window; false when its end ends the run.
  bool ReadKeys(SteadyClock::time_point now) {
    switch (input_.ReadLine(now)) {
      case TerminalInput::Read::kBytes:
        if (const auto window = line_.Window(); window && layout_.Window(*window)) {
          output_.Redraw();
          FollowSize();
        }
        return true;
      case TerminalInput::Read::kEnded:
        if (tty_ || line_.HangupEndsCleanly()) return End(Ending::kHangup);
        return true;  // pipes go on without keys
      case TerminalInput::Read::kNothing:
        return true;
    }
    return true;
  }

  void PostKeys(SteadyClock::time_point now) {
    for (const KeyEvent& k : input_.Keys(now)) {
      // A terminal speaking the unambiguous keyboard protocol sends Ctrl+C, Ctrl+\ and
      // Ctrl+Z as keys, not as the signals its driver makes of them; they stay signals.
      const int sig = tty_ ? SignalOfKey(k) : 0;
      if (sig != 0) {
        raise(sig);
      } else {
        machine_->PostKey(k);
      }
    }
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
  const std::ostringstream& said_meanwhile_;
  const bool tty_;
  const Charset charset_;
  const ColourDepth colours_;
  RawMode raw_;

  std::mutex mutex_;  // held by the calling thread past its wait, and by the show's frames
  TerminalLayout layout_;
  std::unique_ptr<TerminalPicture> picture_;
  TerminalOutput output_;
  TerminalInput input_;
  std::optional<Machine> machine_;
  std::optional<ShowThread> show_;  // last but the loop's state: joined before the rest goes

  bool held_ = false;  // the show is held: a stop, or a terminal too small for it
  Ending ending_ = Ending::kShow;
  int signal_number_ = 0;
  std::string failure_;
};

}  // namespace

int RunTerminal(const TerminalOptions& options) {
  std::ostream& err = options.observer.Err();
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
    // Standard error that is the show's own terminal gets nothing while the show has it (the
    // audio device's line would be left above the final screen): it is said afterwards.
    std::ostringstream said_meanwhile;
    std::ostream& show_err = !options.observer.err && SameTerminal(STDERR_FILENO, line.out_fd())
                                 ? static_cast<std::ostream&>(said_meanwhile)
                                 : err;
    AudioPlayback sound(
        options.opl.value_or(std::string(OverSsh() ? OplSynth::kNone : kDefaultOpl)),
        [wake] { Wake(wake); }, show_err);
    Session session(options, line, signals, wake, sound, err, said_meanwhile);
    session.TakeTerminal();
    session.StartShow();
    session.Run();
    code = session.Conclude();
  }
  close(wake);
  return code;
}

}  // namespace osb
