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
// On X11 the window is painted from whichever thread has a picture, the show thread at the
// retrace that posts it: the pixels go to the X server as plain images on a connection of the
// window's own (SDL's is the window thread's), so a displayed frame wakes one thread, not the
// show thread and then the window's. The window's thread paints only after a resize or an
// exposure, and after the show. Elsewhere (Wayland, a visual that is not 8 bits a colour),
// the window's thread paints through SDL's window surface, woken for each frame.
#pragma once

#include <SDL.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/desktop/screen_feed.h"
#include "host/desktop/screen_painter.h"
#include "host/run/show_title.h"

namespace osb {

inline constexpr auto& kWindowTitle = kShowTitle;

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

  // A picture was posted to `feed`: shown now on this thread where the window can be painted
  // from any thread, else the window's thread is woken to show it. The feed's wake.
  void Posted(ScreenFeed& feed);
  // Shows the newest picture of `feed` if one came since the last call, or the last one whole
  // when the window's pixels were lost (resized). The window's thread; with Posted(), the
  // window's only taker of the feed's pictures.
  void Present(ScreenFeed& feed);
  // Paints the frame (only what `changed` names, if given) and shows it.
  void Show(const ScreenFrame& frame, const FrameChanges* changed);
  // Waits until the window system has done all that was sent to it (for tests).
  void Sync();
  // The window was resized: its pixels must be fetched again and painted whole.
  void Invalidate();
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
  struct X11;     // the X11 connection's part, when the driver is X11
  struct Direct;  // painting from any thread, on X11
  bool Acquire();
  void SetUpX11();
  // Show() with `mutex_` held.
  void ShowLocked(const ScreenFrame& frame, const FrameChanges* changed);
  bool valid() const;

  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;
  SDL_Surface* shadow_ = nullptr;  // when the window's pixels are not 0x00RRGGBB
  ScreenPainter painter_;
  bool full_screen_ = false;
  int wake_fd_ = -1;    // an eventfd
  int events_fd_ = -1;  // the X connection's socket, or -1: Wait() looks now and then
  bool pump_ = true;    // the window system may have events for SDL to read
  std::unique_ptr<X11> x11_;
  std::unique_ptr<Direct> direct_;  // set up once, before any other thread paints

  std::mutex mutex_;  // the painting: any thread with direct_, else the window's alone
  ScreenFrame frame_;
  FrameChanges changed_;
  bool have_frame_ = false;
};

}  // namespace osb
