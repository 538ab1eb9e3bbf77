// The page's run: one show, started once a person has acted, on the machine in real-time
// pacing on the page's clock (performance.now()).
//
// The page's thread must not block, and the show's code does (its step wait, its delays, its
// retrace wait): the page's clock yields to the browser instead (emscripten's Asyncify unwinds
// the show's stack there and winds it up again when the page's timer fires). The page's calls
// (keys, refreshes, visibility) therefore run only while the show is held at that wait.
//
// Sound: the chip's register writes are handed out with their emulated times before each yield;
// the synthesizer runs on the page's audio thread (sound_worklet.js), which plays the emulated
// time kAudioLeadUs behind the page's clock and says when the chip rests. Picture: the display is
// taken at the frame clock's times (WebPicture) and shown as late while the chip sounds, catching
// up once it rests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/run/show_phase.h"
#include "host/web/web_keys.h"
#include "host/web/web_picture.h"
#include "platform/host_clock.h"
#include "platform/machine.h"

namespace osb {

// What the run hands the page, on the page's thread.
struct PageOutputs {
  void (*picture)();  // a picture is waiting to be shown
  // `count` register writes as (emulated time in microseconds, reg << 8 | value) pairs, in
  // time order, while the emulated time to be heard is `heard_us` (kAudioLeadUs behind the
  // page's clock).
  void (*opl_writes)(const double* writes, int count, double heard_us);
  void (*ended)(int exit_code, const char* how);
};

// The page's clock, on which a sleep is a yield to the page's event loop for the time asked
// (kNever: a tenth of a second, after which the machine looks again), `before_sleep` run first.
// The page's keys come in as scheduled keys, so nothing ends a sleep early.
class PageClock final : public HostClock {
 public:
  explicit PageClock(std::function<void()> before_sleep) : before_sleep_(std::move(before_sleep)) {}
  time_point Now() const override;
  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 time_point deadline, const std::function<bool()>& wake) override;

 private:
  std::function<void()> before_sleep_;
};

// The first layout as the tune leaves it, for the start screen's still: the show run in
// emulated time on a machine of its own, up to the moment it clears that layout, taken into
// `still` (its canvas shows it). False if the show never got there.
bool TakeFirstLayout(WebPicture& still);

class PageRun {
 public:
  // How far behind emulated time the page's sound plays: room for the page's thread to be busy
  // for 100 ms (a layout, a slow script) without the sound running dry.
  static constexpr int64_t kAudioLeadUs = 150'000;
  // Once the chip rests, the picture catches up with the machine by this much every frame, so
  // that keys answer at once in the silent scenes, without a visible jump.
  static constexpr int64_t kCatchUpPerFrameUs = 2'000;

  // `sound` false: no sound, the chip's writes kept to the machine.
  PageRun(int64_t power_on_time_of_day_us, bool sound, PageOutputs out);

  // Runs the show to its end, yielding at every wait; then hands out how it ended.
  void Run();

  // A browser key (web_keys.h), delivered just after the check point the show is held at, so
  // that a key script with that time replays it exactly. Returns that emulated time, or -1
  // when the code names no PC key or the show has ended.
  double Key(const char* code, const char* key, bool pressed, KeyModifiers mods, bool alt_gr,
             bool host_caps_lock);

  // Whether the page has pictures to show at coming refreshes (or a cursor to blink).
  bool pending() const { return ended_ || picture_.waiting() > 0; }
  // One display refresh: brings the picture up to the one to show now; returns how many
  // rectangles of it changed.
  int Frame();

  // The audio thread's word that the chip rests, having been given `writes` writes: true
  // unless a write has been made since, which wakes it again.
  void SoundRests(double writes) {
    chip_resting_ = writes == writes_handed_ + static_cast<double>(writes_.size() / 2);
  }

  void Suspend() { machine_.Suspend(); }
  void Resume() { machine_.Resume(); }

  const WebPicture& picture() const { return picture_; }
  // The emulated time of the display's picture on the canvas: with no picture waiting, the
  // canvas is the display as it stands.
  int64_t shown_at_us() const;
  int64_t emulated_now_us() const { return machine_.Now(); }
  // Where the show is, as it says (the page tells a visitor in the stars how to go on).
  ShowPhase phase() const { return progress_.phase(); }

 private:
  static MachineSettings Settings(int64_t power_on_time_of_day_us, HostClock* clock);
  int64_t PageElapsedUs() const;
  void TakeFrame(int64_t k);
  // The writes made since the last yield, to the page's audio.
  void HandWrites();

  const PageOutputs out_;
  PageClock clock_;
  Machine machine_;
  const bool sound_;
  std::vector<double> writes_;  // not yet handed out
  double writes_handed_ = 0;
  WebPicture picture_;
  bool chip_resting_ = true;  // not written to yet, or its rest told since the last write
  ShowProgress progress_;
  bool ended_ = false;
  int64_t delay_us_ = 0;    // how late the picture is shown
  int64_t next_frame_ = 0;  // the next capture frame time to take a picture at
};

}  // namespace osb
