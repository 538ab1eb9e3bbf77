// x11_floor: the window's floor, the least a window showing the show can cost.
//
//   x11_floor [--opl off]
//
// Runs the show in real-time pacing on this one thread, as the window host's show thread does,
// and at every retrace puts the pixels that changed to an X window of the size the window host
// opens (the largest whole multiple of 640x480 the screen holds), from this same thread: the
// screen feed's rectangles, painted by the window's painter, sent as plain images. No event
// loop, no second thread, no sound: the star field costs what emulating it and handing its
// rectangles to the X server costs. scripts/measure-cpu runs it beside osb-advert --opl off.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/desktop/screen_feed.h"
#include "host/desktop/screen_painter.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "show/show_flow.h"

// Last: Xlib's macros would clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct FloorWindow {
  Display* display = nullptr;
  ::Window window = 0;
  GC gc = nullptr;
  XImage* image = nullptr;
  std::vector<uint32_t> pixels;
  int width = 0;
  int height = 0;

  bool Open() {
    display = XOpenDisplay(nullptr);
    if (!display) return false;
    const int screen = DefaultScreen(display);
    const int k = std::max(
        1, std::min(DisplayWidth(display, screen) / 640, DisplayHeight(display, screen) / 480));
    width = 640 * k;
    height = 480 * k;
    XVisualInfo info;
    if (!XMatchVisualInfo(display, screen, 24, TrueColor, &info)) return false;
    XSetWindowAttributes attributes{};
    attributes.colormap =
        XCreateColormap(display, RootWindow(display, screen), info.visual, AllocNone);
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    window = XCreateWindow(display, RootWindow(display, screen), 0, 0, width, height, 0, 24,
                           InputOutput, info.visual, CWColormap | CWEventMask, &attributes);
    XMapWindow(display, window);
    for (XEvent e;;) {
      XNextEvent(display, &e);
      if (e.type == MapNotify) break;
    }
    gc = XCreateGC(display, window, 0, nullptr);
    pixels.assign(static_cast<size_t>(width) * height, 0);
    image = XCreateImage(display, info.visual, 24, ZPixmap, 0,
                         reinterpret_cast<char*>(pixels.data()), width, height, 32, width * 4);
    return image != nullptr && image->bits_per_pixel == 32;
  }

  void Put(const std::vector<SDL_Rect>& rects) {
    for (const SDL_Rect& r : rects) {
      XPutImage(display, window, gc, image, r.x, r.y, r.x, r.y, r.w, r.h);
    }
    XFlush(display);
    // Events are not looked at; the few the server sends are dropped unread.
    while (XEventsQueued(display, QueuedAlready) > 0) {
      XEvent e;
      XNextEvent(display, &e);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--opl") == 0 && i + 1 < argc &&
        std::strcmp(argv[i + 1], "off") == 0) {
      ++i;
      continue;
    }
    std::fprintf(stderr, "x11_floor: takes only --opl off (the floor has no sound)\n");
    return 2;
  }
  FloorWindow w;
  if (!w.Open()) {
    std::fprintf(stderr, "x11_floor: no X display with a 24-bit TrueColor visual\n");
    return 1;
  }
  osb::MachineSettings settings;
  settings.pacing = osb::Pacing::kRealTime;
  settings.power_on_time_of_day_us = osb::HostTimeOfDayUs();
  osb::Machine machine(settings);
  osb::ScreenFrame frame;
  osb::FrameChanges changed;
  osb::ScreenPainter painter;
  bool painted = false;
  // The feed's hand-over is taken at once, on the thread that posted it.
  osb::ScreenFeed feed([] {});
  machine.OnRetrace([&] {
    feed.Post(machine.display(), machine.Now());
    if (!feed.Take(frame, changed)) return;
    const osb::ScreenPainter::Target target{w.pixels.data(), w.width, w.height, w.width};
    w.Put(painter.Paint(frame, painted ? &changed : nullptr, target));
    painted = true;
  });
  try {
    osb::ShowFlow(machine);
  } catch (const osb::QuitRequested&) {
  }
  return 0;
}
