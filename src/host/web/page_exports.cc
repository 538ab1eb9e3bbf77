// The page's C interface: the osb_* functions page.js calls (each exported by its
// EMSCRIPTEN_KEEPALIVE, the one list of them), and the hooks of page.js on the Module object
// that the run hands its picture, sound and end to.
#include <emscripten.h>

#include <memory>

#include "host/web/page_run.h"

namespace {

// clang-format off
EM_JS(void, HandOplWrites, (const double* writes, int count, double heard_us), {
  Module.osbOplWrites(HEAPF64.subarray(writes >> 3, (writes >> 3) + 2 * count), heard_us);
});
EM_JS(void, HandPicture, (), { Module.osbPicture(); });
EM_JS(void, HandEnded, (int exit_code, const char* how), {
  Module.osbEnded(exit_code, UTF8ToString(how));
});
// clang-format on

std::unique_ptr<osb::PageRun> page;
std::unique_ptr<osb::WebPicture> still;

}  // namespace

extern "C" {

// Runs the show until its first wait; it goes on from the page's timers. `sound` 0: the chip's
// writes are not handed out.
EMSCRIPTEN_KEEPALIVE void osb_start(double power_on_time_of_day_us, int sound) {
  page = std::make_unique<osb::PageRun>(static_cast<int64_t>(power_on_time_of_day_us), sound != 0,
                                        osb::PageOutputs{HandPicture, HandOplWrites, HandEnded});
  page->Run();
}

// The audio thread's word that the chip rests, having been given `writes` writes.
EMSCRIPTEN_KEEPALIVE void osb_sound_rests(double writes) {
  if (page) page->SoundRests(writes);
}

// The start screen's still of the first layout: its RGBA pixels (osb_still_width() by
// osb_still_height()), or null.
EMSCRIPTEN_KEEPALIVE const uint8_t* osb_still() {
  if (!still) {
    still = std::make_unique<osb::WebPicture>();
    if (!osb::TakeFirstLayout(*still)) still = std::make_unique<osb::WebPicture>();
  }
  return still->width() > 0 ? still->rgba() : nullptr;
}
EMSCRIPTEN_KEEPALIVE int osb_still_width() { return still ? still->width() : 0; }
EMSCRIPTEN_KEEPALIVE int osb_still_height() { return still ? still->height() : 0; }

// A KeyboardEvent: its code and key, down or up, and its modifier states.
EMSCRIPTEN_KEEPALIVE double osb_key(const char* code, const char* key, int pressed, int shift,
                                    int ctrl, int alt, int alt_graph, int caps_lock) {
  if (!page) return -1;
  return page->Key(code, key, pressed != 0, {shift != 0, ctrl != 0, alt != 0}, alt_graph != 0,
                   caps_lock != 0);
}

EMSCRIPTEN_KEEPALIVE int osb_frame() { return page ? page->Frame() : 0; }
EMSCRIPTEN_KEEPALIVE int osb_pending() { return page && page->pending() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE void osb_suspend() {
  if (page) page->Suspend();
}
EMSCRIPTEN_KEEPALIVE void osb_resume() {
  if (page) page->Resume();
}
EMSCRIPTEN_KEEPALIVE int osb_width() { return page ? page->picture().width() : 0; }
EMSCRIPTEN_KEEPALIVE int osb_height() { return page ? page->picture().height() : 0; }
EMSCRIPTEN_KEEPALIVE const uint8_t* osb_rgba() { return page ? page->picture().rgba() : nullptr; }
// The rectangles the last osb_frame() changed, as x0, y0, x1, y1: [x0, x1) x [y0, y1).
EMSCRIPTEN_KEEPALIVE const int* osb_rects() {
  static_assert(sizeof(osb::PixelRect) == 4 * sizeof(int));
  return page ? reinterpret_cast<const int*>(page->picture().changed().data()) : nullptr;
}
// The emulated times of the picture on the canvas and of the machine.
EMSCRIPTEN_KEEPALIVE double osb_shown_at() {
  return page ? static_cast<double>(page->shown_at_us()) : -1;
}
// The show's phase: 0 the tune, 1 the logo and the stars, 2 the credits; -1 before the start.
EMSCRIPTEN_KEEPALIVE int osb_phase() { return page ? static_cast<int>(page->phase()) : -1; }
EMSCRIPTEN_KEEPALIVE double osb_now() {
  return page ? static_cast<double>(page->emulated_now_us()) : -1;
}

}  // extern "C"
