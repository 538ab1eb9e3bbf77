#include "host/desktop/desktop.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "host/audio/audio_playback.h"
#include "host/desktop/key_map.h"
#include "host/desktop/screen_feed.h"
#include "host/desktop/window.h"
#include "host/run/final_screen.h"
#include "host/run/show_outcome.h"
#include "host/run/show_thread.h"
#include "host/run/signal_watch.h"

namespace osb {

namespace {

// How long a typing key waits for its text input before it goes with its US character.
constexpr Uint32 kTextWaitMs = 30;

// Why the window's loop stopped.
enum class Ending { kShowEnded, kKey, kClosed, kSignal };

// The window's thread: events, keys, painting and the audio device, between sleeps.
class EventLoop {
 public:
  EventLoop(DesktopWindow& window, ScreenFeed& feed, const std::atomic<int>& signal)
      : window_(window), feed_(feed), signal_(signal) {}

  // During the show: keys go to the machine; until the show ends, the window is closed or a
  // signal comes.
  Ending RunShow(Machine& machine, const ShowThread& show, AudioPlayback& audio,
                 const std::function<void(const KeyEvent&)>& on_key) {
    for (;;) {
      SDL_Event e;
      while (window_.PollEvent(e)) {
        if (const auto ending = Handle(e, &keys_)) return *ending;
      }
      if (keys_.waiting() && SDL_TICKS_PASSED(SDL_GetTicks(), text_deadline_)) keys_.Flush();
      for (const KeyEvent& k : keys_.Take()) {
        machine.PostKey(k);
        if (on_key) on_key(k);
      }
      audio.Tend();
      if (signal_.load()) return Ending::kSignal;
      if (show.ended()) return Ending::kShowEnded;
      Paint();
      int timeout = -1;
      if (keys_.waiting()) {
        timeout = static_cast<int>(std::max<Sint32>(0, text_deadline_ - SDL_GetTicks()));
      }
      window_.Wait(timeout);
    }
  }

  // After the show: its last screen stays, cursor blinking, until a key, the window's close or
  // a signal. The show thread has ended: the machine is this thread's.
  Ending HoldFinalScreen(const Machine& machine) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      SDL_Event e;
      while (window_.PollEvent(e)) {
        if (const auto ending = Handle(e, nullptr)) return *ending;
      }
      if (signal_.load()) return Ending::kSignal;
      // The emulated clock goes on as the monitor's refresh would.
      const int64_t now = machine.Now() + std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count();
      feed_.Post(machine.display(), now);
      Paint();
      window_.Wait(static_cast<int>((NextBlink(machine, now) - now + 999) / 1000));
    }
  }

 private:
  // The first retrace after `now` at which the text cursor's blink changes (or a second on).
  static int64_t NextBlink(const Machine& machine, int64_t now) {
    const bool lit = Display::CursorLit(now);
    int64_t t = now;
    for (int i = 0; i < 32; ++i) {
      t = machine.NextRetraceAfter(t);
      if (Display::CursorLit(t) != lit) return t;
    }
    return now + kMicrosPerSecond;
  }

  void Paint() { window_.Present(feed_); }

  // One event; an ending when it ends the loop. Without `keys`, a key press ends it.
  std::optional<Ending> Handle(const SDL_Event& e, KeyTranslator* keys) {
    switch (e.type) {
      case SDL_QUIT:
        return Ending::kClosed;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          window_.Invalidate();
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
          window_.Refresh();
        } else if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          return Ending::kClosed;
        }
        break;
      case SDL_KEYDOWN:
        if (KeyTranslator::IsFullScreenToggle(e.key.keysym)) {
          if (keys) keys->Flush();
          swallowed_enter_ = e.key.keysym.scancode;
          if (!e.key.repeat) window_.ToggleFullScreen();
          break;
        }
        if (!keys) {
          if (!IsModifier(e.key.keysym.scancode) && !e.key.repeat) return Ending::kKey;
          break;
        }
        if (!keys->waiting()) text_deadline_ = SDL_GetTicks() + kTextWaitMs;
        keys->KeyDown(e.key.keysym, SDL_GetModState());
        break;
      case SDL_KEYUP:
        if (e.key.keysym.scancode == swallowed_enter_) {
          swallowed_enter_ = SDL_SCANCODE_UNKNOWN;
          break;
        }
        if (keys) keys->KeyUp(e.key.keysym, SDL_GetModState());
        break;
      case SDL_TEXTINPUT:
        if (keys) keys->Text(e.text.text);
        break;
      default:
        break;
    }
    return std::nullopt;
  }

  // Shift, Ctrl, Alt, the logo keys and the locks: not "a key" to end the final screen with.
  static bool IsModifier(SDL_Scancode s) {
    return (s >= SDL_SCANCODE_LCTRL && s <= SDL_SCANCODE_RGUI) || s == SDL_SCANCODE_CAPSLOCK ||
           s == SDL_SCANCODE_NUMLOCKCLEAR || s == SDL_SCANCODE_SCROLLLOCK || s == SDL_SCANCODE_MODE;
  }

  DesktopWindow& window_;
  ScreenFeed& feed_;
  const std::atomic<int>& signal_;
  KeyTranslator keys_;
  Uint32 text_deadline_ = 0;
  SDL_Scancode swallowed_enter_ = SDL_SCANCODE_UNKNOWN;  // the Enter of Alt+Enter, until released
};

// The final text screen to the observer's `out` (standard output unless a test gives one);
// false, said on standard error, when it cannot be written.
bool WriteFinalScreen(const DesktopOptions& options, const Display& display) {
  std::ostream& out = options.observer.Out();
  errno = 0;
  out << FinalScreenText(display, {.ansi = options.ansi, .charset = options.charset}) << std::flush;
  if (out) return true;
  const int error = errno;
  std::cerr << "osb-advert: cannot write the final screen to "
            << (options.observer.out ? "its stream" : "standard output");
  if (error != 0) std::cerr << ": " << std::strerror(error);
  std::cerr << "\n";
  return false;
}

// The machine of a desktop run, powered on at the local time of day.
MachineSettings DesktopMachine(Pacing pacing) {
  MachineSettings settings;
  settings.pacing = pacing;
  settings.power_on_time_of_day_us = HostTimeOfDayUs();
  return settings;
}

// After the show thread has ended: the final screen written out and held when the show ran to
// its end, what went wrong said on standard error, and the exit code.
int Conclude(const DesktopOptions& options, const Machine& machine, EventLoop& loop,
             ShowOutcome outcome, Ending ending, const std::atomic<int>& signal_number) {
  bool written = true;
  if (ending == Ending::kShowEnded && outcome.kind == ShowOutcome::Kind::kEnded) {
    written = WriteFinalScreen(options, machine.display());
    ending = loop.HoldFinalScreen(machine);
  }
  if (ending == Ending::kSignal) outcome = Interrupted(outcome, signal_number.load());
  const std::string message = OutcomeError(outcome);
  if (!message.empty()) std::cerr << message << "\n";
  const int code = ExitCode(outcome);
  return code == 0 && !written ? 1 : code;
}

}  // namespace

int RunDesktop(const DesktopOptions& options) {
  SignalWatch signals;  // first: the threads started after it leave the signals to it
  std::string error;
  std::unique_ptr<DesktopWindow> window = DesktopWindow::Open(error);
  if (!window) {
    if (options.on_no_window) return options.on_no_window(error);
    std::cerr << "osb-advert: cannot open a window: " << error
              << "; --render DIR runs the show without one\n";
    return 1;
  }
  std::atomic<int> signal_number{0};
  // The first signal ends the show; a second one, the process at once.
  signals.Start({.first = [&signal_number, &window](int sig) {
    signal_number.store(sig);
    window->Wake();
  }});
  AudioPlayback audio(
      options.opl, [&window] { window->Wake(); }, std::cerr);

  Machine machine(DesktopMachine(options.pacing));
  // Where the window can be painted from any thread, the show thread puts each frame to the
  // window system itself at the retrace that posts it: one thread woken a frame, not two.
  ScreenFeed feed([&window, &feed] { window->Posted(feed); });
  feed.Attach(machine);
  audio.Attach(machine);
  if (options.observer.on_machine) options.observer.on_machine(machine);
  // The audio's time line starts where the machine's emulated time 0 is.
  audio.Start(machine);

  EventLoop loop(*window, feed, signal_number);
  ShowThread show(machine, [&window] { window->Wake(); });
  const Ending ending = loop.RunShow(machine, show, audio, options.observer.on_key);
  if (ending != Ending::kShowEnded) machine.RequestQuit();
  show.Join();
  audio.Close();
  const int code = Conclude(options, machine, loop, show.outcome(), ending, signal_number);
  signals.Stop();  // its thread wakes the window: joined before the window goes
  return code;
}

}  // namespace osb
