#include "host/desktop/desktop.h"

#include <SDL.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/audio_out.h"
#include "host/desktop/final_screen.h"
#include "host/desktop/key_map.h"
#include "host/desktop/screen_feed.h"
#include "host/desktop/screen_painter.h"
#include "show/show_flow.h"

namespace osb {

namespace {

constexpr char kTitle[] = "OSB Advert \u2014 Orbital Starforge Beacon";
constexpr int kBaseWidth = 640;
constexpr int kBaseHeight = 480;
// How long a typing key waits for its text input before it goes with its US character.
constexpr int kTextWaitMs = 30;

// SIGINT and SIGTERM, blocked in this thread and every thread started after it, and taken by
// a thread of its own that hands them to the event loop as SDL events: nothing runs in signal
// context. A second signal while the first is being handled ends the process at once.
class SignalWatch {
 public:
  SignalWatch() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGUSR1);  // the watch's own stop signal
    pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  }
  ~SignalWatch() {
    if (thread_.joinable()) {
      stopping_.store(true);
      pthread_kill(thread_.native_handle(), SIGUSR1);
      thread_.join();
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  void Start(Uint32 event_type) {
    thread_ = std::thread([this, event_type] {
      bool signalled = false;
      for (;;) {
        int sig = 0;
        if (sigwait(&set_, &sig) != 0) continue;
        if (sig == SIGUSR1) {
          if (stopping_.load()) return;
          continue;
        }
        if (signalled) _exit(128 + sig);
        signalled = true;
        SDL_Event e{};
        e.type = event_type;
        e.user.code = sig;
        SDL_PushEvent(&e);
      }
    });
  }

 private:
  sigset_t set_;
  sigset_t previous_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Standard error silenced while SDL probes its drivers: the libraries behind them report each
// failed attempt in lines of their own, where one line of ours says what matters.
class QuietStderr {
 public:
  QuietStderr() : saved_(dup(STDERR_FILENO)) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

// SDL falls back to a driver without a screen when it finds no display; only a run that asks
// for one by name (a test) may use it.
bool HasDisplay() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return false;
  const std::string name = driver;
  if (name != "offscreen" && name != "dummy" && name != "evdev") return true;
  const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
  return wanted && SDL_strcasecmp(wanted, driver) == 0;
}

struct SdlSession {
  ~SdlSession() { SDL_Quit(); }
};

int64_t LocalTimeOfDayUs() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const int64_t micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
      kMicrosPerSecond;
  return ((int64_t{local.tm_hour} * 60 + local.tm_min) * 60 + local.tm_sec) * kMicrosPerSecond +
         std::max<int64_t>(micros, 0);
}

// The first window size: the largest whole multiple of 640x480 that fits the desktop.
void FirstWindowSize(int& width, int& height) {
  SDL_Rect usable{0, 0, kBaseWidth, kBaseHeight};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
  const int k = std::max(1, std::min(usable.w / kBaseWidth, usable.h / kBaseHeight));
  width = kBaseWidth * k;
  height = kBaseHeight * k;
}

// How the show thread ended.
struct ShowOutcome {
  enum Kind { kEnded, kQuit, kIllegal, kFailed } kind = kQuit;
  int exit_code = 0;
  std::string message;
};

// The window's pixels: painted straight into the window surface when it holds 0x00RRGGBB
// pixels, else into a buffer of that format that is copied over.
class WindowCanvas {
 public:
  explicit WindowCanvas(SDL_Window* window) : window_(window) {}
  ~WindowCanvas() {
    if (shadow_) SDL_FreeSurface(shadow_);
  }
  WindowCanvas(const WindowCanvas&) = delete;
  WindowCanvas& operator=(const WindowCanvas&) = delete;

  // The window was resized or re-created: its surface must be fetched again.
  void Invalidate() { surface_ = nullptr; }
  bool valid() const { return surface_ != nullptr; }

  // Paints the frame (only its `changed` tiles, if given) and shows it.
  void Show(ScreenPainter& painter, const ScreenFrame& frame, const TileMask* changed) {
    if (!surface_) {
      if (!Acquire()) return;
      changed = nullptr;
    }
    SDL_Surface* target = shadow_ ? shadow_ : surface_;
    if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
    const ScreenPainter::Target t{static_cast<uint32_t*>(target->pixels), target->w, target->h,
                                  target->pitch / 4};
    std::vector<SDL_Rect> rects = painter.Paint(frame, changed, t);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (rects.empty()) return;
    if (shadow_) {
      for (SDL_Rect& r : rects) {
        SDL_Rect d = r;
        SDL_BlitSurface(shadow_, &r, surface_, &d);
      }
    }
    SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
  }

  // The window's pixels were lost on screen (exposed): show them again as they are.
  void Refresh() {
    if (surface_) SDL_UpdateWindowSurface(window_);
  }

 private:
  bool Acquire() {
    surface_ = SDL_GetWindowSurface(window_);
    if (!surface_) return false;
    const Uint32 f = surface_->format->format;
    const bool direct = f == SDL_PIXELFORMAT_RGB888 || f == SDL_PIXELFORMAT_ARGB8888;
    if (shadow_ && (direct || shadow_->w != surface_->w || shadow_->h != surface_->h)) {
      SDL_FreeSurface(shadow_);
      shadow_ = nullptr;
    }
    if (!direct && !shadow_) {
      shadow_ =
          SDL_CreateRGBSurfaceWithFormat(0, surface_->w, surface_->h, 32, SDL_PIXELFORMAT_RGB888);
      if (!shadow_) {
        surface_ = nullptr;
        return false;
      }
    }
    return true;
  }

  SDL_Window* window_;
  SDL_Surface* surface_ = nullptr;
  SDL_Surface* shadow_ = nullptr;
};

}  // namespace

int RunDesktop(const DesktopOptions& options) {
  SignalWatch signals;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Paint into the window system's own shared-memory image where there is one: only the
  // changed rectangles travel, where a texture would be uploaded whole at every frame.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  int init;
  {
    QuietStderr quiet;
    init = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
  if (init != 0) {
    std::cerr << "osb-advert: cannot open a window: no display (" << SDL_GetError()
              << "); --render DIR runs the show without one\n";
    return 1;
  }
  SdlSession sdl;
  if (!HasDisplay()) {
    std::cerr << "osb-advert: cannot open a window: no X11 or Wayland display; --render DIR "
                 "runs the show without one\n";
    return 1;
  }
  const Uint32 events = SDL_RegisterEvents(3);
  const Uint32 kFrameEvent = events;
  const Uint32 kShowEndedEvent = events + 1;
  const Uint32 kSignalEvent = events + 2;
  signals.Start(kSignalEvent);

  int width = 0;
  int height = 0;
  FirstWindowSize(width, height);
  SDL_Window* window = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        width, height, SDL_WINDOW_RESIZABLE);
  if (!window) {
    std::cerr << "osb-advert: cannot open a window (" << SDL_GetError()
              << "); --render DIR runs the show without a display\n";
    return 1;
  }
  SDL_SetWindowMinimumSize(window, kBaseWidth / 2, kBaseHeight / 2);
  SDL_StartTextInput();

  std::unique_ptr<AudioOut> audio;
  if (options.opl != "off") {
    std::string error;
    {
      QuietStderr quiet;
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
      } else {
        audio = AudioOut::Open(
            options.opl,
            [kFrameEvent] {
              SDL_Event e{};
              e.type = kFrameEvent;
              SDL_PushEvent(&e);
            },
            error);
      }
    }
    if (!audio) std::cerr << "osb-advert: no audio device (" << error << "); running silent\n";
  }

  MachineSettings settings;
  settings.pacing = Pacing::kRealTime;
  settings.power_on_time_of_day_us = LocalTimeOfDayUs();
  // The machine takes the host clock as its emulated time 0 when it is made; the audio
  // timeline starts from the same instant.
  const auto epoch = std::chrono::steady_clock::now();
  Machine machine(settings);

  ScreenFeed feed([kFrameEvent] {
    SDL_Event e{};
    e.type = kFrameEvent;
    SDL_PushEvent(&e);
  });
  feed.Attach(machine);
  if (audio) machine.SubscribeOpl([&audio](const OplRegisterWrite& w) { audio->Write(w); });
  if (options.on_machine) options.on_machine(machine);
  if (audio) audio->Start(epoch);

  ShowOutcome outcome;
  std::thread show([&machine, &outcome, kShowEndedEvent] {
    try {
      outcome.exit_code = ShowFlow(machine);
      outcome.kind = ShowOutcome::kEnded;
    } catch (const QuitRequested&) {
      outcome.kind = ShowOutcome::kQuit;
    } catch (const IllegalFunctionCall&) {
      outcome.kind = ShowOutcome::kIllegal;
    } catch (const std::exception& e) {
      outcome.kind = ShowOutcome::kFailed;
      outcome.message = e.what();
    } catch (...) {
      outcome.kind = ShowOutcome::kFailed;
      outcome.message = "the show stopped unexpectedly";
    }
    SDL_Event e{};
    e.type = kShowEndedEvent;
    SDL_PushEvent(&e);
  });

  enum class Ending { kShowEnded, kClosed, kSignal } ending = Ending::kClosed;
  int signal_number = 0;
  KeyTranslator keys;
  ScreenPainter painter;
  WindowCanvas canvas(window);
  ScreenFrame frame;
  TileMask changed;
  bool have_frame = false;
  bool full_screen = false;
  SDL_Scancode swallowed_enter = SDL_SCANCODE_UNKNOWN;  // the Enter of Alt+Enter, until released

  auto handle = [&](const SDL_Event& e) -> bool {  // false: the loop ends
    if (e.type == kFrameEvent) return true;        // the frame is taken after the events
    if (e.type == kShowEndedEvent) {
      ending = Ending::kShowEnded;
      return false;
    }
    if (e.type == kSignalEvent) {
      ending = Ending::kSignal;
      signal_number = e.user.code;
      return false;
    }
    switch (e.type) {
      case SDL_QUIT:
        ending = Ending::kClosed;
        return false;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          canvas.Invalidate();
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
          canvas.Refresh();
        } else if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          ending = Ending::kClosed;
          return false;
        }
        break;
      case SDL_KEYDOWN:
        if (KeyTranslator::IsFullScreenToggle(e.key.keysym)) {
          keys.Flush();
          swallowed_enter = e.key.keysym.scancode;
          if (!e.key.repeat) {
            full_screen = !full_screen;
            SDL_SetWindowFullscreen(window, full_screen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
            SDL_ShowCursor(full_screen ? SDL_DISABLE : SDL_ENABLE);  // a PC showed no pointer
          }
          break;
        }
        keys.KeyDown(e.key.keysym, SDL_GetModState());
        break;
      case SDL_KEYUP:
        if (e.key.keysym.scancode == swallowed_enter) {
          swallowed_enter = SDL_SCANCODE_UNKNOWN;
          break;
        }
        keys.KeyUp(e.key.keysym, SDL_GetModState());
        break;
      case SDL_TEXTINPUT:
        keys.Text(e.text.text);
        break;
      default:
        break;
    }
    return true;
  };

  for (bool running = true; running;) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, keys.waiting() ? kTextWaitMs : -1)) {
      do {
        running = handle(e);
      } while (running && SDL_PollEvent(&e));
    } else {
      keys.Flush();
    }
    for (const KeyEvent& k : keys.Take()) machine.PostKey(k);
    if (audio) audio->Tend();
    if (feed.Take(frame, changed)) {
      canvas.Show(painter, frame, &changed);
      have_frame = true;
    } else if (!canvas.valid() && have_frame) {
      canvas.Show(painter, frame, nullptr);
    }
  }

  if (ending != Ending::kShowEnded) machine.RequestQuit();
  show.join();
  audio.reset();
  SDL_DestroyWindow(window);

  switch (ending) {
    case Ending::kSignal:
      return 128 + signal_number;
    case Ending::kClosed:
      return 0;
    case Ending::kShowEnded:
      break;
  }
  switch (outcome.kind) {
    case ShowOutcome::kEnded: {
      std::ostream& out = options.out ? *options.out : std::cout;
      out << FinalScreenText(machine.display(), options.ansi) << std::flush;
      return outcome.exit_code;
    }
    case ShowOutcome::kIllegal:
      std::cerr << IllegalFunctionCall().what() << "\n";
      return IllegalFunctionCall::kExitCode;
    case ShowOutcome::kFailed:
      std::cerr << "osb-advert: " << outcome.message << "\n";
      return 1;
    case ShowOutcome::kQuit:
      break;
  }
  return 0;
}

}  // namespace osb
