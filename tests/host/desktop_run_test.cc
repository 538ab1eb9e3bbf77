// The whole desktop host, run in emulated time: keys typed into the window are handed over
// while the show thread waits for them, so every run takes the same road, as fast as it goes.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "host/desktop/desktop.h"
#include "host/desktop/screen_painter.h"
#include "host/desktop/window.h"
#include "platform/machine.h"
#include "show/closing_credits.h"

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace osb {
namespace {

constexpr auto kDeadline = std::chrono::seconds(20);

SDL_Keysym Sym(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  SDL_Keysym k{};
  k.scancode = scancode;
  k.sym = sym;
  k.mod = mod;
  return k;
}

void PushKey(Uint32 type, const SDL_Keysym& key) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym = key;
  SDL_PushEvent(&e);
}

// With an X server named here, Type() also sends every top-level window an Expose: on X11
// the window's thread sleeps on the X connection, which SDL's queue of pushed events does
// not wake (no frame wakes it either).
std::string nudged_display;  // NOLINT: the test's own

void Nudge() {
  if (nudged_display.empty()) return;
  ::Display* d = XOpenDisplay(nudged_display.c_str());
  if (!d) return;
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
  for (unsigned int i = 0; i < count; ++i) {
    XEvent e{};
    e.xexpose.type = Expose;
    e.xexpose.window = children[i];
    e.xexpose.width = 1;
    e.xexpose.height = 1;
    XSendEvent(d, children[i], False, ExposureMask, &e);
  }
  if (children) XFree(children);
  XCloseDisplay(d);
}

// Types a key as the window system would: key-down, its text, key-up. Any thread.
void Type(SDL_Scancode scancode, SDL_Keycode sym, const char* text, Uint16 mod = KMOD_NONE) {
  PushKey(SDL_KEYDOWN, Sym(scancode, sym, mod));
  if (text) {
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    SDL_strlcpy(t.text.text, text, sizeof(t.text.text));
    SDL_PushEvent(&t);
  }
  PushKey(SDL_KEYUP, Sym(scancode, sym, mod));
  Nudge();
}

void PushQuit() {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
}

// Counts the key events the window hands to the machine; the show thread waits on it.
class KeyCounter {
 public:
  void Count(const KeyEvent&) {
    std::lock_guard lock(mutex_);
    ++count_;
    cv_.notify_all();
  }
  // Waits until `more` events have come since the last wait; false at the deadline.
  bool WaitFor(int more) {
    std::unique_lock lock(mutex_);
    expected_ += more;
    return cv_.wait_for(lock, kDeadline, [&] { return count_ >= expected_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;
  int expected_ = 0;
};

// The final screen's stream: `on_flush` runs (on the window's thread) once it is written.
class FinalScreenBuffer : public std::stringbuf {
 public:
  explicit FinalScreenBuffer(std::function<void()> on_flush, bool fail = false)
      : on_flush_(std::move(on_flush)), fail_(fail) {}

 protected:
  int sync() override {
    on_flush_();
    return fail_ ? -1 : 0;
  }

 private:
  std::function<void()> on_flush_;
  bool fail_;
};

// The host in a window without a screen and a silent audio device, so that it runs anywhere.
class DesktopRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    options_.pacing = Pacing::kEmulated;
    options_.observer.on_key = [this](const KeyEvent& e) { keys_.Count(e); };
  }
  void TearDown() override {
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_AUDIODRIVER");
  }

  // A key during the song leads to the third layout, a key there to the closing credits,
  // which end the show.
  void TypeThroughTheShow(Machine& m) {
    m.At(500'000, [this] {
      Type(SDL_SCANCODE_X, 'x', "x");
      ASSERT_TRUE(keys_.WaitFor(2));
    });
    // In the star field a key may be used up by a frame; keep typing, as the logo panel's
    // drawing starts, until the credits start.
    m.OnService([this, &m](Service s) {
      if (s == Service::kPrintLine && m.display().mode() == ScreenMode::kVga640x480x2 &&
          m.display().cursor_row() == 3 && star_passes_++ % 6 == 0) {
        Type(SDL_SCANCODE_K, 'k', "k");
        ASSERT_TRUE(keys_.WaitFor(2));
      }
    });
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::istringstream lines(text);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    return rows;
  }

  DesktopOptions options_;
  KeyCounter keys_;
  int star_passes_ = 0;  // show thread only
};

// The show ends by itself; its final text screen is written out and stays in the window
// until a key (a modifier alone does not count) or a signal.
TEST_F(DesktopRunTest, TheFinalScreenIsWrittenAndKeptUntilAKeyOrASignal) {
  struct Case {
    const char* name;
    bool by_signal;
    int exit_code;
  };
  // The signal first: no thread of an earlier run is left to take it.
  for (const Case& c : {Case{"SIGTERM", true, 128 + SIGTERM}, Case{"a key", false, 0}}) {
    SCOPED_TRACE(c.name);
    star_passes_ = 0;
    FinalScreenBuffer buffer([&c] {
      if (c.by_signal) {
        kill(getpid(), SIGTERM);  // taken by the host's signal watch
      } else {
        PushKey(SDL_KEYDOWN, Sym(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT));
        Type(SDL_SCANCODE_Q, 'q', "q");
      }
    });
    std::ostream out(&buffer);
    options_.observer.out = &out;
    options_.opl = "nuked";
    options_.observer.on_machine = [this](Machine& m) { TypeThroughTheShow(m); };
    EXPECT_EQ(RunDesktop(options_), c.exit_code);
    const std::vector<std::string> rows = Lines(buffer.str());
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[0], "");
    EXPECT_EQ(rows[1], kFinalCreditLine);
    EXPECT_GT(star_passes_, 0);
  }
}

// A final screen that cannot be written out is said on standard error, and the run ends
// with 1 once the window is closed.
TEST_F(DesktopRunTest, AFinalScreenThatCannotBeWrittenEndsWithOne) {
  FinalScreenBuffer buffer(PushQuit, /*fail=*/true);
  std::ostream out(&buffer);
  options_.observer.out = &out;
  options_.opl = "off";
  options_.observer.on_machine = [this](Machine& m) { TypeThroughTheShow(m); };
  testing::internal::CaptureStderr();
  const int code = RunDesktop(options_);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_NE(errors.find("osb-advert: cannot write the final screen"), std::string::npos) << errors;
}

// Alt+Enter is the host's: the show never sees the Enter. Closing the window during the
// show ends the run at once, with 0 and nothing written.
TEST_F(DesktopRunTest, AltEnterStaysWithTheHostAndClosingEndsTheRun) {
  std::ostringstream out;
  options_.observer.out = &out;
  options_.opl = "off";
  uint64_t presses = 0;
  size_t pending = 99;
  bool still_in_song = false;
  options_.observer.on_machine = [&](Machine& m) {
    m.At(300'000, [this] {
      PushKey(SDL_KEYDOWN, Sym(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT));
      Type(SDL_SCANCODE_RETURN, SDLK_RETURN, nullptr, KMOD_LALT);
      ASSERT_TRUE(keys_.WaitFor(1));  // the Alt press; the Enter's events came before it
    });
    m.At(900'000, [&] {
      presses = m.keyboard().presses();
      pending = m.keyboard().pending();
      still_in_song = m.display().mode() == ScreenMode::kEga640x350x16;
      PushQuit();
    });
  };
  EXPECT_EQ(RunDesktop(options_), 0);
  EXPECT_EQ(presses, 1u);  // the Alt press alone
  EXPECT_EQ(pending, 0u);
  EXPECT_TRUE(still_in_song);
  EXPECT_EQ(out.str(), "");
}

// The sound library's own lines while it looks for a device (ALSA's "cannot find card '0'"
// on a machine without one) stay off standard error: what reaches it is the program's own,
// at most its one "running silent" line.
TEST_F(DesktopRunTest, OnlyTheProgramsOwnLinesReachStandardErrorWhateverTheSoundCard) {
  setenv("SDL_AUDIODRIVER", "alsa", 1);  // probed for real, as a desktop without a card has it
  std::ostringstream out;
  options_.observer.out = &out;
  options_.opl = "nuked";
  options_.observer.on_machine = [](Machine& m) { m.At(300'000, PushQuit); };
  testing::internal::CaptureStderr();
  const int code = RunDesktop(options_);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 0);
  for (const std::string& line : Lines(errors))
    EXPECT_EQ(line.rfind("osb-advert: ", 0), 0u) << line;
  EXPECT_LE(Lines(errors).size(), 1u) << errors;
}

TEST(DesktopNoDisplayTest, EndsWithOneAndNothingWritten) {
  const char* saved_display = std::getenv("DISPLAY");
  const std::string display = saved_display ? saved_display : "";
  const char* saved_wayland = std::getenv("WAYLAND_DISPLAY");
  const std::string wayland = saved_wayland ? saved_wayland : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  std::ostringstream out;
  DesktopOptions options;
  options.observer.out = &out;
  options.opl = "off";
  EXPECT_EQ(RunDesktop(options), 1);
  EXPECT_EQ(out.str(), "");
  if (saved_display) setenv("DISPLAY", display.c_str(), 1);
  if (saved_wayland) setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
}

TEST(CompoundTextTest, LatinOneAsItIsTheRestInUtf8Segments) {
  EXPECT_EQ(CompoundText("OSB Advert"), "OSB Advert");
  EXPECT_EQ(CompoundText("caf\xC3\xA9"), "caf\xE9");
  EXPECT_EQ(CompoundText(kWindowTitle),
            "OSB Advert \x1b%G\xE2\x80\x94\x1b%@ Orbital Starforge Beacon");
  EXPECT_EQ(CompoundText("\xE2\x80\x94\xE2\x80\x94"), "\x1b%G\xE2\x80\x94\xE2\x80\x94\x1b%@");
}

// ---------------------------------------------------------------- on an X server

// A virtual X server (Xvfb) of the test's own, when one is installed. It picks a free display
// number itself and writes it to a pipe once clients can connect.
class XServer {
 public:
  XServer() {
    if (system("command -v Xvfb >/dev/null 2>&1") != 0) return;
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      const std::string fd = std::to_string(ready[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    std::string number;
    char c;
    // Blocks until Xvfb is up (or has failed, which closes the pipe).
    while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct Property {
  std::string type;
  std::string value;
};

Property ReadProperty(::Display* d, ::Window w, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  Property p;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1024, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      type != None) {
    char* type_name = XGetAtomName(d, type);
    p.type = type_name;
    XFree(type_name);
    p.value.assign(reinterpret_cast<char*>(data), count);
  }
  if (data) XFree(data);
  return p;
}

// On an X server the show thread paints every frame itself and the window's thread the held
// final screen, each through the window's own connection: the whole show runs to its final
// screen and a key ends it, as in any window.
TEST_F(DesktopRunTest, TheWholeShowRunsOnAnXServer) {
  XServer server;
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  setenv("DISPLAY", server.display().c_str(), 1);
  unsetenv("SDL_VIDEODRIVER");
  nudged_display = server.display();
  FinalScreenBuffer buffer([] { Type(SDL_SCANCODE_Q, 'q', "q"); });
  std::ostream out(&buffer);
  options_.observer.out = &out;
  options_.opl = "off";
  options_.observer.on_machine = [this](Machine& m) { TypeThroughTheShow(m); };
  EXPECT_EQ(RunDesktop(options_), 0);
  nudged_display.clear();
  unsetenv("DISPLAY");
  const std::vector<std::string> rows = Lines(buffer.str());
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[1], kFinalCreditLine);
  EXPECT_GT(star_passes_, 0);
}

// The title reaches the X server intact through both of its properties, in the C locale.
TEST(DesktopOnXTest, TheTitleIsUtf8AndCompoundTextWhateverTheLocale) {
  XServer server;
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  setenv("DISPLAY", server.display().c_str(), 1);
  unsetenv("SDL_VIDEODRIVER");
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::vector<Property> wm_name;
  std::vector<Property> net_wm_name;
  DesktopOptions options;
  options.opl = "off";
  options.pacing = Pacing::kEmulated;
  options.observer.on_machine = [&](Machine&) {
    ::Display* d = XOpenDisplay(server.display().c_str());
    ASSERT_NE(d, nullptr);
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
    for (unsigned int i = 0; i < count; ++i) {
      const Property net = ReadProperty(d, children[i], "_NET_WM_NAME");
      if (net.type.empty()) continue;
      net_wm_name.push_back(net);
      wm_name.push_back(ReadProperty(d, children[i], "WM_NAME"));
    }
    if (children) XFree(children);
    XCloseDisplay(d);
    PushQuit();
  };
  EXPECT_EQ(RunDesktop(options), 0);
  unsetenv("DISPLAY");
  ASSERT_EQ(net_wm_name.size(), 1u);
  EXPECT_EQ(net_wm_name[0].type, "UTF8_STRING");
  EXPECT_EQ(net_wm_name[0].value, kWindowTitle);
  EXPECT_EQ(wm_name[0].type, "COMPOUND_TEXT");
  EXPECT_EQ(wm_name[0].value, CompoundText(kWindowTitle));
}

// What the X server shows is what the painter painted: the first frame whole, then a few
// small changes.
TEST(DesktopOnXTest, TheServerShowsThePaintedPixels) {
  XServer server;
  if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
  setenv("DISPLAY", server.display().c_str(), 1);
  unsetenv("SDL_VIDEODRIVER");
  std::string error;
  std::unique_ptr<DesktopWindow> window = DesktopWindow::Open(error);
  ASSERT_NE(window, nullptr) << error;
  SDL_Window* sdl_window = nullptr;  // the one window there is
  for (Uint32 id = 1; id < 100 && !sdl_window; ++id) sdl_window = SDL_GetWindowFromID(id);
  ASSERT_NE(sdl_window, nullptr);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(sdl_window, &info));
  ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(sdl_window, &w, &h);

  ScreenFrame frame;
  frame.mode = ScreenMode::kVga640x480x16;
  frame.width = 640;
  frame.height = 480;
  frame.index.resize(640 * 480);
  for (size_t i = 0; i < frame.index.size(); ++i) frame.index[i] = (i / 640 + i % 640 / 3) % 16;
  window->Show(frame, nullptr);
  FrameChanges changes;
  changes.all = false;
  for (const PixelRect& r :
       {PixelRect{0, 0, 1, 1}, PixelRect{301, 200, 307, 203}, PixelRect{639, 479, 640, 480}}) {
    for (int y = r.y0; y < r.y1; ++y) {
      for (int x = r.x0; x < r.x1; ++x) frame.index[y * 640 + x] ^= 5;
    }
    changes.rects.push_back(r);
  }
  window->Show(frame, &changes);
  window->Sync();

  // Read back on SDL's own connection: after everything it sent.
  XImage* image =
      XGetImage(info.info.x11.display, info.info.x11.window, 0, 0, w, h, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  std::vector<uint32_t> expected(static_cast<size_t>(w) * h);
  ScreenPainter().Paint(frame, nullptr, {expected.data(), w, h, w});
  int wrong = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) wrong += (XGetPixel(image, x, y) & 0xFFFFFF) != expected[y * w + x];
  }
  XDestroyImage(image);
  window.reset();
  unsetenv("DISPLAY");
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace osb
