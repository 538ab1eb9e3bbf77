/*
 * Runs emulated time for the show and keeps it in step with scheduled work, retrace hooks, host
 * keys and, in real-time pacing, the host clock. Each show service goes through CheckPoint before
 * it acts, and CheckPoint enters RunPending only when next_due_ has come or attention_ is set. The
 * waiting services move the clock on themselves and call RunPending directly. Host threads hand
 * over keys and quit requests under inbox_mutex_, and attention_ tells the show's thread to look.
 * Whatever changes the schedule or the pace must refresh next_due_, or check points would pass the
 * work by.
 */
#include "platform/machine.h"

#include <algorithm>
#include <limits>

namespace osb {

namespace {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
// In a real-time run the show may run this far ahead of the host clock before it sleeps: a
// coarse slice keeps the polling loops of the show from turning into a flood of short sleeps,
// and, longer than a frame, lets a pass of the star field sleep once, at its retrace wait.
// Nothing the host sees suffers: the audio is stamped and played 30 ms behind, and retrace
// waits sleep to their own time.
constexpr int64_t kPaceSliceUs = 20'000;
// Longest a blocked wait sleeps before looking again when nothing at all is scheduled.
constexpr auto kIdleRecheck = std::chrono::milliseconds(100);

}  // namespace

// The initialisers lean on the members' declaration order: costs_ refers into settings_, and
// epoch_ reads host_clock_, so each must be declared after what it uses.
Machine::Machine(MachineSettings settings)
    : settings_(settings),
      costs_(settings_.costs),
      clock_(settings.power_on_time_of_day_us),
      host_clock_(*settings.host_clock),
      epoch_(host_clock_.Now().time_since_epoch().count()) {
  next_retrace_ = NextRetraceAfter(0);
  UpdateNextDue();
}

// ---------------------------------------------------------------- check points and time

void Machine::CheckPoint(int64_t cost, Service service) {
  clock_.Advance(cost);
  for (const auto& observer : service_observers_) observer(service);
  // The relaxed load keeps the usual call cheap; DeliverPosted loads the flag again with acquire
  // and takes the lock before touching the inbox. A post missed here is picked up by a later check
  // point.
  if (clock_.now() >= next_due_ || attention_.load(std::memory_order_relaxed)) RunPending();
  ThrowIfTrapped();
}

void Machine::ThrowIfTrapped() {
  if (keyboard_.trap_pending()) {
    // Fired before the throw, so the trap is no longer pending when the handler makes its next
    // service call.
    keyboard_.FireTrap();
    throw EscTrapped{};
  }
}

void Machine::RunPending() {
  RunDue();
  DeliverPosted();
  if (settings_.pacing == Pacing::kRealTime && clock_.now() >= next_pace_) Pace();
  UpdateNextDue();
  // Comes last, so due work and keys are dealt with and next_due_ is fresh before the unwinding
  // starts. As attention_ stays set after a quit, later check points come here and throw again.
  if (quit_requested()) throw QuitRequested{};
}

// Both times are read afresh on each turn because a hook or a piece of work may schedule more. On
// a tie the retrace goes first. After a long jump the hooks run once for every retrace passed,
// though Now() already shows the later time.
void Machine::RunDue() {
  for (;;) {
    const int64_t te = events_.empty() ? kNever : events_.begin()->first;
    const int64_t tr = retrace_hooks_.empty() ? kNever : next_retrace_;
    if (std::min(te, tr) > clock_.now()) return;
    if (tr <= te) {
      next_retrace_ = NextRetraceAfter(tr);
      for (const auto& hook : retrace_hooks_) hook();
    } else {
      // Taken out of the map before it runs, so the work may call At freely and is not run again
      // if it throws.
      auto node = events_.extract(events_.begin());
      node.mapped()();
    }
  }
}

void Machine::DeliverPosted() {
  if (!attention_.load(std::memory_order_acquire)) return;
  std::vector<KeyEvent> posted;
  {
    std::lock_guard lock(inbox_mutex_);
    posted.swap(inbox_);
    // Cleared under the lock that PostKey and RequestQuit set it under, so no post slips between
    // the swap and the store. A requested quit keeps it set.
    attention_.store(quit_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }
  // Delivered from the local copy with the lock released, so posting threads are not held up.
  for (const KeyEvent& e : posted) keyboard_.Deliver(e);
}

void Machine::Pace() {
  // Must precede the target: Resume moves the epoch, and a target taken earlier would be too soon
  // by the stopped time.
  HoldWhileSuspended();
  const auto target = Epoch() + std::chrono::microseconds(clock_.now());
  if (host_clock_.Now() < target) {
    std::unique_lock lock(inbox_mutex_);
    // With emulated time at 50,000 us and the host 42 ms past the epoch, this sleeps 8 ms. A key
    // that cuts the sleep short stays in the inbox until the next RunPending.
    host_clock_.WaitUntil(lock, inbox_cv_, target, [&] { return Woken(); });
  }
  next_pace_ = clock_.now() + kPaceSliceUs;
}

int64_t Machine::NextEventTime() const {
  const int64_t te = events_.empty() ? kNever : events_.begin()->first;
  const int64_t tr = retrace_hooks_.empty() ? kNever : next_retrace_;
  return std::min(te, tr);
}

void Machine::UpdateNextDue() {
  next_due_ = NextEventTime();
  if (settings_.pacing == Pacing::kRealTime) next_due_ = std::min(next_due_, next_pace_);
}

// Waiting with nothing to poll: an emulated-time run jumps to the next thing that can happen;
// a real-time run blocks until a key arrives, the host quits, or scheduled work falls due.
void Machine::IdleStep() {
  if (settings_.pacing == Pacing::kEmulated) {
    // With a key or quit already waiting the clock stays put, so it is handled at the present time
    // rather than at the next event's.
    if (!attention_.load(std::memory_order_acquire)) {
      const int64_t t = NextEventTime();
      if (t == kNever) throw ShowStalled{};  // nothing can ever end this wait
      clock_.AdvanceTo(t);
    }
    RunPending();
    return;
  }
  const int64_t deadline = NextEventTime();
  const auto until = deadline == kNever ? host_clock_.Now() + kIdleRecheck
                                        : Epoch() + std::chrono::microseconds(deadline);
  {
    std::unique_lock lock(inbox_mutex_);
    host_clock_.WaitUntil(lock, inbox_cv_, until, [&] { return Woken(); });
  }
  // A wait that ran on while the process was stopped must not count the stopped time.
  HoldWhileSuspended();
  // Epoch() is read again here because a Resume during the hold has moved it.
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(host_clock_.Now() - Epoch());
  clock_.AdvanceTo(elapsed.count());
  RunPending();
}

// Retraces are counted from time 0, so rounding never accumulates. At 70 Hz, t = 0 gives k = 1 and
// 14,286 us (14,285.7 rounded up); t = 14,286 gives k = 2 and 28,572. Rounding down would give
// 14,285, which maps to itself again, and RunDue would never get past it.
int64_t Machine::NextRetraceAfter(int64_t t) const {
  const int64_t hz = display_.info().retrace_hz;
  const int64_t k = t * hz / kMicrosPerSecond + 1;
  return (k * kMicrosPerSecond + hz - 1) / hz;
}

// ---------------------------------------------------------------- show face

void Machine::SetMode(ScreenMode mode) {
  CheckPoint(costs_.set_mode, Service::kSetMode);
  if (InfoFor(mode).needs_vga && settings_.adapter != Adapter::kVga) throw IllegalFunctionCall();
  display_.SetMode(mode);
  // The new mode may have another retrace rate, so the pending retrace time is worked out again.
  next_retrace_ = NextRetraceAfter(clock_.now());
  UpdateNextDue();
}

void Machine::ClearScreen() {
  CheckPoint(display_.info().graphics ? costs_.clear_graphics : costs_.clear_text,
             Service::kClearScreen);
  display_.Clear();
}

void Machine::SetCursor(int row, int column) {
  CheckPoint(costs_.set_cursor, Service::kSetCursor);
  display_.SetCursor(row, column);
}

void Machine::SetColour(int colour) {
  CheckPoint(costs_.set_colour, Service::kSetColour);
  if (display_.info().colours == 2) throw IllegalFunctionCall();
  display_.SetColour(colour);
}

void Machine::PrintLine(std::string_view cp437) {
  const int64_t per_char =
      display_.info().graphics ? costs_.print_char_graphics : costs_.print_char_text;
  CheckPoint(costs_.print_line + per_char * static_cast<int64_t>(cp437.size()),
             Service::kPrintLine);
  // Observers run before the display prints, while the cursor still marks where the line starts.
  for (const auto& observer : print_observers_) {
    observer(display_.cursor_row(), display_.cursor_column(), display_.colour(), cp437);
  }
  display_.PrintLine(cp437);
}

void Machine::PlotPixel(int x, int y, int colour) {
  CheckPoint(costs_.plot_pixel, Service::kPlotPixel);
  if (!display_.info().graphics) throw IllegalFunctionCall();
  display_.PlotPixel(x, y, colour);
}

std::string Machine::ReadKey() {
  CheckPoint(costs_.read_key, Service::kReadKey);
  return keyboard_.ReadKey();
}

void Machine::WaitKey() {
  CheckPoint(costs_.wait_key, Service::kWaitKey);
  // Counted from after the check point, so keys delivered there or already buffered do not end the
  // wait. The keystroke is not consumed; a trapped Esc counts as a press too, and then throws
  // below.
  const uint64_t start = keyboard_.presses();
  while (keyboard_.presses() == start) IdleStep();
  ThrowIfTrapped();
}

void Machine::ArmEscTrap() {
  CheckPoint(costs_.arm_esc_trap, Service::kArmEscTrap);
  keyboard_.ArmEscTrap();
}

void Machine::WaitRetrace() {
  CheckPoint(costs_.wait_retrace, Service::kWaitRetrace);
  const int64_t target = NextRetraceAfter(clock_.now());
  while (clock_.now() < target) {
    if (settings_.pacing == Pacing::kEmulated) {
      // Stops at each event on the way, so scheduled work runs at its own time; with nothing
      // scheduled it goes straight to the target.
      clock_.AdvanceTo(std::min(target, NextEventTime()));
      RunPending();
    } else {
      clock_.AdvanceTo(target);
      next_pace_ = clock_.now();  // sleep until the host clock reaches the retrace
      UpdateNextDue();
      RunPending();
    }
  }
  ThrowIfTrapped();
}

float Machine::ClockSeconds() {
  CheckPoint(costs_.clock_seconds, Service::kClockSeconds);
  return clock_.Seconds();
}

int Machine::BiosTickByte() {
  CheckPoint(costs_.bios_tick_byte, Service::kBiosTickByte);
  return clock_.TickByte();
}

void Machine::Randomize(float seed) {
  CheckPoint(costs_.randomize, Service::kRandomize);
  random_.Randomize(seed);
}

float Machine::Random() {
  CheckPoint(costs_.random, Service::kRandom);
  return random_.Next();
}

void Machine::PortWrite(int port, int value) {
  CheckPoint(costs_.port_write, Service::kPortWrite);
  // Only the low byte goes out: 300 is written as 44, and -1 as 255.
  ports_.Write(port, static_cast<uint8_t>(value & 0xFF), clock_.now());
}

// ---------------------------------------------------------------- host face

void Machine::PostKey(const KeyEvent& event) {
  {
    std::lock_guard lock(inbox_mutex_);
    inbox_.push_back(event);
    attention_.store(true, std::memory_order_release);
  }
  inbox_cv_.notify_all();
}

void Machine::ScheduleKey(int64_t at_us, const KeyEvent& event) {
  At(at_us, [this, event] { keyboard_.Deliver(event); });
}

// A time already past is accepted and runs at the next check point. Work given the same time runs
// in the order it was added.
void Machine::At(int64_t at_us, std::function<void()> work) {
  events_.emplace(at_us, std::move(work));
  UpdateNextDue();
}

void Machine::OnRetrace(std::function<void()> hook) {
  // With no hooks RunDue leaves next_retrace_ behind; without this the first hook would be called
  // for every retrace since then.
  if (retrace_hooks_.empty()) next_retrace_ = NextRetraceAfter(clock_.now());
  retrace_hooks_.push_back(std::move(hook));
  UpdateNextDue();
}

void Machine::RequestQuit() {
  {
    std::lock_guard lock(inbox_mutex_);
    quit_.store(true);
    attention_.store(true, std::memory_order_release);
  }
  inbox_cv_.notify_all();
}

void Machine::Suspend() {
  if (settings_.pacing != Pacing::kRealTime) return;
  std::lock_guard lock(inbox_mutex_);
  // A repeated Suspend keeps the first start time, so Resume counts the whole stop.
  if (suspended_.load()) return;
  suspended_since_ = host_clock_.Now();
  suspended_.store(true);
}

HostClock::duration Machine::Resume() {
  if (settings_.pacing != Pacing::kRealTime) return {};
  HostClock::duration stopped{};
  {
    std::lock_guard lock(inbox_mutex_);
    if (!suspended_.load()) return {};
    stopped = host_clock_.Now() - suspended_since_;
    // Moved before suspended_ is cleared, so a show that sees itself released also sees the new
    // epoch. After a 5 s stop, emulated time 2 s falls 7 s after the old epoch.
    epoch_.fetch_add(stopped.count(), std::memory_order_acq_rel);
    suspended_.store(false);
  }
  inbox_cv_.notify_all();
  return stopped;
}

void Machine::HoldWhileSuspended() {
  if (!suspended_.load()) return;
  std::unique_lock lock(inbox_mutex_);
  // A quit releases the hold as well, so a suspended show can still end; a posted key does not.
  const auto released = [&] { return !suspended_.load() || quit_.load(); };
  while (!released()) host_clock_.WaitUntil(lock, inbox_cv_, HostClock::kNever, released);
}

}  // namespace osb
