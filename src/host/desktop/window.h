// The window the show is seen in: SDL's video, the window and its title, its pixels, full
// screen, and the window's thread's sleep.
//
// Video comes from the X11 or Wayland driver; a driver without a screen, or SDL's KMS/DRM
// driver (which takes over the console), only when SDL_VIDEODRIVER names it. The title goes
// into the window system as UTF-8 whatever the locale: on X11 _NET_WM_NAME as UTF8_STRING and
// WM_NAME as compound text.
//
// Wait() sleeps until the window system has an event, another thread calls Wake(), or a
// timeout: on X11 on the connection's socket itself, so that no other thread has to send the
// window system anything to wake it.
//
// On X11 a frame's few small rectangles (the star field's) go to the X server as plain images
// with no round trip; larger updates go through SDL's shared-memory image, which waits for the
// server to have read it.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/desktop/screen_feed.h"
#include "host/desktop/screen_painter.h"

namespace osb {

inline constexpr char kWindowTitle[] = "OSB Advert \u2014 Orbital Starforge Beacon";

// `utf8` as X11 compound text: ASCII and Latin-1 as they are, everything else in UTF-8
// segments (ESC % G ... ESC % @), as Xlib itself encodes it in a UTF-8 locale.
std::string CompoundText(std::string_view utf8);

class DesktopWindow {
 public:
  // Starts SDL's video and events and opens the window; nullptr, with `error` saying why,
  // when there is no display. SDL is shut down when the window goes.
  static std::unique_ptr<DesktopWindow> Open(std::string& error);
  ~DesktopWindow();
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;

  // Paints the frame (only what `changed` names, if given) and shows it.
  void Show(const ScreenFrame& frame, const FrameChanges* changed);
  // The window was resized: its pixels must be fetched again and painted whole.
  void Invalidate() { surface_ = nullptr; }
  bool valid() const { return surface_ != nullptr; }
  // The window's pixels were lost on screen (exposed): show them again as they are.
  void Refresh();
  void ToggleFullScreen();

  // The next event, as SDL_PollEvent(), but reading the window system only when the last
  // Wait() found it had something to say (or timed out).
  bool PollEvent(SDL_Event& e);
  // Sleeps until an event may be waiting, Wake() is called, or `timeout_ms` passes (negative:
  // no limit); returns at once when events are already queued. Call it only once
  // PollEvent() has found nothing.
  void Wait(int timeout_ms);
  // Ends a Wait() now or the next one at once. Any thread; never blocks.
  void Wake();

 private:
  DesktopWindow() = default;
  struct X11;  // the X11 connection's part, when the driver is X11
  bool Acquire();
  void SetUpX11();

  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;
  SDL_Surface* shadow_ = nullptr;  // when the window's pixels are not 0x00RRGGBB
  ScreenPainter painter_;
  bool full_screen_ = false;
  int wake_fd_ = -1;    // an eventfd
  int events_fd_ = -1;  // the X connection's socket, or -1: Wait() looks now and then
  bool pump_ = true;    // the window system may have events for SDL to read
  std::unique_ptr<X11> x11_;
};

}  // namespace osb
