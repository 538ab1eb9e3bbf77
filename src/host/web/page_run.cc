/*
 * Runs one show in real time on the page's own thread, giving way to the browser whenever a wait
 * has to sleep. Before such a sleep the collected chip writes are handed out; during it the page
 * may call Key or Frame. TakeFrame reschedules itself on the machine to collect pictures by
 * emulated time, and Frame shows them delay_us_ behind the page's clock. After the show has ended,
 * Frame does the collecting too, from next_frame_ on.
 */
#include "host/web/page_run.h"

#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "host/run/show_outcome.h"
#include "platform/frame_clock.h"

namespace osb {

namespace {

// Fractional milliseconds are rounded to whole microseconds: 16.6667 ms becomes 16667 us.
std::chrono::steady_clock::time_point PageNow() {
  const double ms = emscripten_get_now();
  return std::chrono::steady_clock::time_point(
      std::chrono::microseconds(static_cast<int64_t>(std::llround(ms * 1000.0))));
}

}  // namespace

HostClock::time_point PageClock::Now() const { return PageNow(); }

void PageClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable&,
                          time_point deadline, const std::function<bool()>& wake) {
  if (wake()) return;
  lock.unlock();  // the page's calls run during the yield, on this same thread
  before_sleep_();
  const double ms = deadline == kNever
                        ? 100.0
                        : std::chrono::duration<double, std::milli>(deadline - PageNow()).count();
  // Rounded up so that the sleep does not fall short of the deadline: 3.2 ms left asks for 4. A
  // deadline already past asks for 0, which still yields to the page.
  emscripten_sleep(static_cast<unsigned>(std::max(0.0, std::ceil(ms))));
  lock.lock();
}

// clock_ is declared before machine_, so it exists when the machine is given its address and
// outlives the machine.
PageRun::PageRun(int64_t power_on_time_of_day_us, bool sound, PageOutputs out)
    : out_(out),
      clock_([this] { HandWrites(); }),
      machine_(Settings(power_on_time_of_day_us, &clock_)),
      sound_(sound) {
  machine_.SubscribeOpl([this](const OplRegisterWrite& w) {
    if (!sound_) return;
    writes_.push_back(static_cast<double>(w.time_us));
    // Register 0x20 with value 0x01 is stored as 0x2001.
    writes_.push_back(static_cast<double>(w.reg << 8 | w.value));
    chip_resting_ = false;
  });
  // The picture as the monitor shows it at each frame time, the capture's too.
  machine_.At(0, [this] { TakeFrame(0); });
}

void PageRun::Run() {
  const ShowOutcome outcome = RunShowFlow(machine_, progress_);
  ended_ = true;
  // Writes made since the last sleep have no later one to carry them, so they go out before the
  // end is told.
  HandWrites();
  out_.ended(ExitCode(outcome), DescribeOutcome(outcome).c_str());
}

double PageRun::Key(const char* code, const char* key, bool pressed, KeyModifiers mods, bool alt_gr,
                    bool host_caps_lock) {
  const auto event = WebKeyEvent(code, key, pressed, mods, alt_gr, host_caps_lock);
  if (!event || ended_) return -1;
  const int64_t at = machine_.Now() + 1;
  machine_.ScheduleKey(at, *event);
  return static_cast<double>(at);
}

int PageRun::Frame() {
  const int64_t now = PageElapsedUs();
  // The final screen's cursor blinks on: its pictures at the same moments as before.
  for (; ended_ && FrameTime(next_frame_) <= now; ++next_frame_) {
    picture_.Take(machine_.display(), FrameTime(next_frame_));
  }
  // From 150000 us, 75 refreshes at rest bring the delay down to 0; after a new chip write the
  // next refresh puts it back to the full lead in one step.
  delay_us_ = chip_resting_ ? std::max<int64_t>(0, delay_us_ - kCatchUpPerFrameUs) : kAudioLeadUs;
  picture_.ShowUntil(now - delay_us_);
  return static_cast<int>(picture_.changed().size());
}

int64_t PageRun::shown_at_us() const {
  if (picture_.waiting() > 0 || ended_ || picture_.shown_at_us() < 0) {
    return picture_.shown_at_us();
  }
  return std::max(picture_.shown_at_us(), PageElapsedUs() - delay_us_);
}

bool TakeFirstLayout(WebPicture& still) {
  Machine machine;  // emulated time: the show runs as fast as it can
  bool taken = false;
  machine.OnService([&](Service service) {
    // The first clear of the EGA screen is the one that leaves the first layout.
    if (taken || service != Service::kClearScreen ||
        machine.display().mode() != ScreenMode::kEga640x350x16) {
      return;
    }
    // The quit follows even if no picture could be taken; `taken` then stays false and tells the
    // caller.
    taken = still.Take(machine.display(), 0) && still.ShowUntil(0);
    machine.RequestQuit();
  });
  // A show that never got there would otherwise run for ever.
  machine.At(600 * kMicrosPerSecond, [&machine] { machine.RequestQuit(); });
  RunShowFlow(machine);
  return taken;
}

MachineSettings PageRun::Settings(int64_t power_on_time_of_day_us, HostClock* clock) {
  MachineSettings s;
  s.power_on_time_of_day_us = power_on_time_of_day_us;
  s.pacing = Pacing::kRealTime;
  s.host_clock = clock;
  return s;
}

int64_t PageRun::PageElapsedUs() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(PageNow() - machine_.Epoch())
      .count();
}

void PageRun::TakeFrame(int64_t k) {
  if (picture_.Take(machine_.display(), FrameTime(k))) out_.picture();
  // Kept one past the last frame taken, so that Frame neither repeats nor skips one after the end.
  next_frame_ = k + 1;
  machine_.At(FrameTime(k + 1), [this, k] { TakeFrame(k + 1); });
}

void PageRun::HandWrites() {
  if (writes_.empty()) return;
  const int count = static_cast<int>(writes_.size() / 2);
  // SoundRests compares the audio thread's count with this total plus the writes still collected:
  // with 10 handed and 2 collected, only 12 means rest.
  writes_handed_ += count;
  // The pointer leads into writes_, which is cleared next, so the receiver has to copy what it
  // keeps before it returns. Early on the heard time is negative: 100000 us elapsed gives -50000.
  out_.opl_writes(writes_.data(), count, static_cast<double>(PageElapsedUs() - kAudioLeadUs));
  writes_.clear();
}

}  // namespace osb
