#include "host/desktop/window.h"

#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#endif
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "host/audio/quiet_stderr.h"
#include "platform/cp437.h"

namespace osb {

namespace {

constexpr int kBaseWidth = 640;
constexpr int kBaseHeight = 480;
// Without the window system's socket, Wait() looks for events this often.
constexpr int kEventCheckMs = 10;
// A frame's update up to this many window pixels goes to the X server as plain images, copied
// into the requests: no shared memory to wait for. The star field's frames are far below it.
constexpr int64_t kPlainImagePixels = 64 * 1024;

// A driver that draws on no screen the user sees, or takes over the console: only by name.
bool OnlyWhenAsked(const std::string& driver) {
  return driver == "offscreen" || driver == "dummy" || driver == "evdev" || driver == "kmsdrm";
}

// The first window size: the largest whole multiple of 640x480 that fits the desktop.
void FirstWindowSize(int& width, int& height) {
  SDL_Rect usable{0, 0, kBaseWidth, kBaseHeight};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
  const int k = std::max(1, std::min(usable.w / kBaseWidth, usable.h / kBaseHeight));
  width = kBaseWidth * k;
  height = kBaseHeight * k;
}

}  // namespace

#if defined(SDL_VIDEO_DRIVER_X11)
struct DesktopWindow::X11 {
  ::Display* display = nullptr;
  ::Window window = 0;
  Visual* visual = nullptr;  // the window's, when 32 bits a pixel can show it; else null
  int depth = 0;
  GC gc = nullptr;
  XImage* image = nullptr;  // describes the window surface's pixels, which it does not own
  void* image_pixels = nullptr;

  ~X11() {
    DropImage();
    if (gc) XFreeGC(display, gc);
  }
  void DropImage() {
    if (!image) return;
    image->data = nullptr;  // SDL's
    XDestroyImage(image);
    image = nullptr;
  }
  // Sends `rects` of `surface` (the window's, in the pixel format SDL took from the visual)
  // as plain images; false when it cannot, and SDL must.
  bool Put(SDL_Surface* surface, const std::vector<SDL_Rect>& rects) {
    if (!visual || surface->format->BytesPerPixel != 4) return false;
    if (!image || image_pixels != surface->pixels || image->width != surface->w ||
        image->height != surface->h) {
      DropImage();
      image = XCreateImage(display, visual, depth, ZPixmap, 0, static_cast<char*>(surface->pixels),
                           surface->w, surface->h, 32, surface->pitch);
      if (!image) return false;
      if (image->bits_per_pixel != 32) {  // a server that packs depth 24 into 3 bytes
        DropImage();
        visual = nullptr;
        return false;
      }
      image->byte_order = SDL_BYTEORDER == SDL_BIG_ENDIAN ? MSBFirst : LSBFirst;
      image_pixels = surface->pixels;
    }
    for (const SDL_Rect& r : rects) {
      XPutImage(display, window, gc, image, r.x, r.y, r.x, r.y, r.w, r.h);
    }
    XFlush(display);
    return true;
  }
  bool Queued() const { return XEventsQueued(display, QueuedAlready) > 0; }
};

// The window painted into pixels of its own and put to the X server on a connection of its
// own, from any thread (under DesktopWindow::mutex_): Xlib asks that a connection be used by
// one thread at a time, and SDL's is the window thread's.
struct DesktopWindow::Direct {
  ::Display* display = nullptr;
  ::Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  XImage* image = nullptr;  // over `pixels`
  std::vector<uint32_t> pixels;
  int width = 0;
  int height = 0;
  int wanted_width = 0;  // the window's size, as the window's thread last saw it
  int wanted_height = 0;
  bool lost = true;  // the pixels are not the window's: paint them whole
  ScreenPainter painter;

  ~Direct() {
    DropImage();
    if (gc) XFreeGC(display, gc);
    if (display) XCloseDisplay(display);
  }
  void DropImage() {
    if (!image) return;
    image->data = nullptr;  // ours
    XDestroyImage(image);
    image = nullptr;
  }
  // Pixels of the window's size; false when there can be none.
  bool Reshape() {
    if (image && width == wanted_width && height == wanted_height) return true;
    DropImage();
    width = wanted_width;
    height = wanted_height;
    lost = true;
    if (width <= 0 || height <= 0) return false;
    pixels.assign(static_cast<size_t>(width) * height, 0);
    image = XCreateImage(display, visual, depth, ZPixmap, 0, reinterpret_cast<char*>(pixels.data()),
                         width, height, 32, width * 4);
    if (!image) return false;
    image->byte_order = SDL_BYTEORDER == SDL_BIG_ENDIAN ? MSBFirst : LSBFirst;
    return true;
  }
  void Show(const ScreenFrame& frame, const FrameChanges* changed) {
    if (!Reshape()) return;
    const ScreenPainter::Target t{pixels.data(), width, height, width};
    Put(painter.Paint(frame, lost ? nullptr : changed, t));
    lost = false;
  }
  void Put(const std::vector<SDL_Rect>& rects) {
    if (!image) return;
    for (const SDL_Rect& r : rects) {
      XPutImage(display, window, gc, image, r.x, r.y, r.x, r.y, r.w, r.h);
    }
    XFlush(display);
  }
  // A connection of the window's own for painting from any thread, where the window's visual
  // takes the painter's 0x00RRGGBB pixels as they are; nullptr where it cannot.
  static std::unique_ptr<Direct> Open(::Display* sdl_display, ::Window window,
                                      const XWindowAttributes& attributes) {
    const Visual* v = attributes.visual;
    if ((attributes.depth != 24 && attributes.depth != 32) || v->red_mask != 0xFF0000 ||
        v->green_mask != 0xFF00 || v->blue_mask != 0xFF) {
      return nullptr;
    }
    auto direct = std::make_unique<Direct>();
    direct->display = XOpenDisplay(DisplayString(sdl_display));
    if (!direct->display) return nullptr;
    direct->window = window;
    direct->visual = attributes.visual;  // the same server: the same visual
    direct->depth = attributes.depth;
    direct->gc = XCreateGC(direct->display, window, 0, nullptr);
    direct->wanted_width = attributes.width;
    direct->wanted_height = attributes.height;
    // A server that packs 24 bits a pixel into 3 bytes cannot take the pixels as they are.
    if (!direct->Reshape() || direct->image->bits_per_pixel != 32) return nullptr;
    return direct;
  }
};

#else
struct DesktopWindow::X11 {
  bool Put(SDL_Surface*, const std::vector<SDL_Rect>&) { return false; }
  bool Queued() const { return false; }
};
struct DesktopWindow::Direct {
  bool lost = true;
  int wanted_width = 0;
  int wanted_height = 0;
  ::Display* display = nullptr;
  void Show(const ScreenFrame&, const FrameChanges*) {}
  void Put(const std::vector<SDL_Rect>&) {}
};
#endif

std::string CompoundText(std::string_view utf8) {
  std::string out;
  bool in_utf8 = false;
  for (size_t i = 0; i < utf8.size();) {
    const size_t start = i;
    const char32_t c = NextCodePoint(utf8, i);
    const bool latin1 =
        (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF) || c == '\n' || c == '\t';
    if (latin1 && in_utf8) out += "\x1b%@";
    if (!latin1 && !in_utf8) out += "\x1b%G";
    in_utf8 = !latin1;
    if (latin1) {
      out += static_cast<char>(c);
    } else {
      out.append(utf8.substr(start, i - start));
    }
  }
  if (in_utf8) out += "\x1b%@";
  return out;
}

std::unique_ptr<DesktopWindow> DesktopWindow::Open(std::string& error) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Paint into the window system's own shared-memory image where there is one: only the
  // changed rectangles travel, where a texture would be uploaded whole at every frame.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
  if (!wanted || !*wanted) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
  int init;
  {
    QuietStderr quiet;
    init = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
  if (init != 0) {
    error = std::string("no X11 or Wayland display (") + SDL_GetError() + ")";
    return nullptr;
  }
  std::unique_ptr<DesktopWindow> w(new DesktopWindow());
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool named = driver && wanted && SDL_strcasecmp(wanted, driver) == 0;
  if (!driver || (OnlyWhenAsked(driver) && !named)) {
    error = "no X11 or Wayland display";
    return nullptr;
  }
  int width = 0;
  int height = 0;
  FirstWindowSize(width, height);
  w->window_ = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                height, SDL_WINDOW_RESIZABLE);
  if (!w->window_) {
    error = SDL_GetError();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(w->window_, kBaseWidth / 2, kBaseHeight / 2);
  w->wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  w->SetUpX11();
  SDL_StartTextInput();
  return w;
}

DesktopWindow::~DesktopWindow() {
  direct_.reset();
  x11_.reset();
  if (shadow_) SDL_FreeSurface(shadow_);
  if (window_) SDL_DestroyWindow(window_);
  if (wake_fd_ >= 0) close(wake_fd_);
  SDL_Quit();
}

void DesktopWindow::SetUpX11() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window_, &info)) return;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem != SDL_SYSWM_X11) return;
  x11_ = std::make_unique<X11>();
  ::Display* display = info.info.x11.display;
  const ::Window xwindow = info.info.x11.window;
  x11_->display = display;
  x11_->window = xwindow;
  events_fd_ = ConnectionNumber(display);
  // The window's visual, which SDL gave the surface's pixel format from.
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, xwindow, &attributes) &&
      (attributes.depth == 24 || attributes.depth == 32)) {
    x11_->visual = attributes.visual;
    x11_->depth = attributes.depth;
    x11_->gc = XCreateGC(display, xwindow, 0, nullptr);
    direct_ = Direct::Open(display, xwindow, attributes);
  }
  // SDL converts the title through the locale, which garbles it in any but a UTF-8 one.
  const std::string utf8 = kWindowTitle;
  const std::string text = CompoundText(utf8);
  const Atom utf8_string = XInternAtom(display, "UTF8_STRING", False);
  const Atom compound = XInternAtom(display, "COMPOUND_TEXT", False);
  for (const char* name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"}) {
    XChangeProperty(display, xwindow, XInternAtom(display, name, False), utf8_string, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(utf8.data()),
                    static_cast<int>(utf8.size()));
  }
  for (const Atom atom : {XA_WM_NAME, XA_WM_ICON_NAME}) {
    XChangeProperty(display, xwindow, atom, compound, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
  }
  XSync(display, False);
#endif
}

void DesktopWindow::Posted(ScreenFeed& feed) {
  if (direct_) {
    Present(feed);
  } else {
    Wake();
  }
}

void DesktopWindow::Present(ScreenFeed& feed) {
  std::lock_guard lock(mutex_);
  if (feed.Take(frame_, changed_)) {
    ShowLocked(frame_, &changed_);
    have_frame_ = true;
  } else if (!valid() && have_frame_) {
    ShowLocked(frame_, nullptr);
  }
}

void DesktopWindow::Show(const ScreenFrame& frame, const FrameChanges* changed) {
  std::lock_guard lock(mutex_);
  ShowLocked(frame, changed);
}

void DesktopWindow::Sync() {
  std::lock_guard lock(mutex_);
#if defined(SDL_VIDEO_DRIVER_X11)
  if (direct_) XSync(direct_->display, False);
#endif
}

bool DesktopWindow::valid() const { return direct_ ? !direct_->lost : surface_ != nullptr; }

void DesktopWindow::Invalidate() {
  std::lock_guard lock(mutex_);
  if (direct_) {
    SDL_GetWindowSize(window_, &direct_->wanted_width, &direct_->wanted_height);
    direct_->lost = true;
  }
  surface_ = nullptr;
}

void DesktopWindow::ShowLocked(const ScreenFrame& frame, const FrameChanges* changed) {
  if (direct_) {
    direct_->Show(frame, changed);
    return;
  }
  if (!surface_) {
    if (!Acquire()) return;
    changed = nullptr;
  }
  SDL_Surface* target = shadow_ ? shadow_ : surface_;
  if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
  const ScreenPainter::Target t{static_cast<uint32_t*>(target->pixels), target->w, target->h,
                                target->pitch / 4};
  std::vector<SDL_Rect> rects = painter_.Paint(frame, changed, t);
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  if (rects.empty()) return;
  if (shadow_) {
    for (SDL_Rect& r : rects) {
      SDL_Rect d = r;
      SDL_BlitSurface(shadow_, &r, surface_, &d);
    }
  }
  int64_t area = 0;
  for (const SDL_Rect& r : rects) area += int64_t{r.w} * r.h;
  if (!shadow_ && area <= kPlainImagePixels && x11_ && x11_->Put(surface_, rects)) return;
  SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
}

void DesktopWindow::Refresh() {
  std::lock_guard lock(mutex_);
  if (direct_) {
    if (!direct_->lost) direct_->Put({{0, 0, direct_->wanted_width, direct_->wanted_height}});
    return;
  }
  if (surface_) SDL_UpdateWindowSurface(window_);
}

void DesktopWindow::ToggleFullScreen() {
  full_screen_ = !full_screen_;
  SDL_SetWindowFullscreen(window_, full_screen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  SDL_ShowCursor(full_screen_ ? SDL_DISABLE : SDL_ENABLE);  // a PC showed no pointer
}

bool DesktopWindow::Acquire() {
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

bool DesktopWindow::PollEvent(SDL_Event& e) {
  if (pump_) {
    SDL_PumpEvents();
    pump_ = false;
  }
  return SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}

void DesktopWindow::Wait(int timeout_ms) {
  // Events read off the socket meanwhile (painting talks to the window system) wait in SDL's
  // queue or Xlib's, where the socket no longer shows them.
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return;
  if (x11_ && x11_->Queued()) {
    pump_ = true;
    return;
  }
  pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {events_fd_, POLLIN, 0}};
  const int count = events_fd_ >= 0 ? 2 : 1;
  if (events_fd_ < 0 && (timeout_ms < 0 || timeout_ms > kEventCheckMs)) timeout_ms = kEventCheckMs;
  const int ready = poll(fds, count, timeout_ms);
  uint64_t ignored;
  if (fds[0].revents & POLLIN) (void)!read(wake_fd_, &ignored, sizeof ignored);
  // Woken by another thread alone, with the socket quiet: nothing for SDL to read.
  pump_ = events_fd_ < 0 || ready <= 0 || fds[1].revents != 0;
}

void DesktopWindow::Wake() {
  const uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
}

}  // namespace osb
