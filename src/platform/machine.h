// The emulated PC the show runs on. It has two faces:
//
// - the show face (ShowFace, show_face.h, the only type show code receives): exactly the
//   services the show calls, with their given names. Every one is a check point: it charges its
//   cost (cost_table.h) in emulated time, lets the host pace, delivers the key events and scheduled
//   work that are due, and then throws EscTrapped if a trapped Esc is pending, or QuitRequested if
//   the host asked to quit.
// - the host face: reading the screen, delivering keys, subscribing to OPL writes, scheduling
//   work on emulated time, choosing how time runs, asking to quit.
//
// All of it runs on the show's thread, except PostKey and RequestQuit, which any thread may
// call, and Suspend, Resume and Epoch, which the host's own thread calls while the show runs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/cost_table.h"
#include "platform/display.h"
#include "platform/host_clock.h"
#include "platform/key_event.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "platform/random.h"
#include "platform/show_face.h"

namespace osb {

// Thrown at a check point once the host has asked to quit. It unwinds the show to the host.
struct QuitRequested {};
// Thrown when an emulated-time run waits for something that can never come. A quit all the same
// for whoever only needs the run ended; a host that reports the ending tells the two apart.
struct ShowStalled : QuitRequested {};

enum class Pacing : uint8_t {
  kEmulated,  // as fast as the host can, fully deterministic
  kRealTime,  // emulated time locked to the host clock; sleeps when ahead
};

enum class Adapter : uint8_t { kVga, kEga };

// The services of the show face, as a service observer sees them.
enum class Service : uint8_t {
  kSetMode,
  kClearScreen,
  kSetCursor,
  kSetColour,
  kPrintLine,
  kPlotPixel,
  kReadKey,
  kWaitKey,
  kArmEscTrap,
  kWaitRetrace,
  kClockSeconds,
  kBiosTickByte,
  kRandomize,
  kRandom,
  kPortWrite,
};

struct MachineSettings {
  int64_t power_on_time_of_day_us = 12 * 3600 * kMicrosPerSecond;  // noon
  Pacing pacing = Pacing::kEmulated;
  Adapter adapter = Adapter::kVga;
  ServiceCosts costs = kMid90sPc;
  // What real-time pacing locks to and sleeps on; it must outlive the machine. Emulated pacing
  // reads it once, at power-on, and never sleeps on it.
  HostClock* host_clock = &SteadyHostClock();
};

class Machine final : public ShowFace {
 public:
  explicit Machine(MachineSettings settings = {});
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // ---------------------------------------------------------------- show face (show_face.h)
  void SetMode(ScreenMode mode) override;
  void ClearScreen() override;
  void SetCursor(int row, int column) override;
  void SetColour(int colour) override;
  void PrintLine(std::string_view cp437) override;
  void PlotPixel(int x, int y, int colour) override;
  void WaitRetrace() override;
  std::string ReadKey() override;
  void WaitKey() override;
  void ArmEscTrap() override;
  float ClockSeconds() override;
  int BiosTickByte() override;
  void Randomize(float seed) override;
  float Random() override;
  void PortWrite(int port, int value) override;

  // ---------------------------------------------------------------- host face
  int64_t Now() const { return clock_.now(); }
  const Display& display() const { return display_; }
  const Keyboard& keyboard() const { return keyboard_; }
  const Clock& clock() const { return clock_; }

  // A key event from the host; delivered at the next check point. Any thread.
  void PostKey(const KeyEvent& event);
  // A key event at a given emulated time (key scripts). Show thread, or before the run.
  void ScheduleKey(int64_t at_us, const KeyEvent& event);
  // Work to run on the show thread once emulated time reaches `at_us`.
  void At(int64_t at_us, std::function<void()> work);
  // Called at the start of every vertical retrace (60 or 70 Hz by mode), on the show thread.
  void OnRetrace(std::function<void()> hook);
  void SubscribeOpl(Ports::OplListener listener) { ports_.Subscribe(std::move(listener)); }
  // Called at every service call, once its cost is charged (Now() is the call's time) and
  // before it acts: a test's view of what the show does, and when.
  using ServiceObserver = std::function<void(Service)>;
  void OnService(ServiceObserver observer) { service_observers_.push_back(std::move(observer)); }
  // Called for every PrintLine with where it starts, its colour and its text.
  using PrintObserver = std::function<void(int row, int column, int colour, std::string_view)>;
  void OnPrint(PrintObserver observer) { print_observers_.push_back(std::move(observer)); }
  // Ends the run at the next check point (or wakes a blocked wait to do so). Any thread.
  void RequestQuit();
  // The host process is about to stop (Ctrl+Z in a terminal): real-time pacing holds the show
  // at its next check point, and Resume() takes up where it left off, the stopped time left
  // out, instead of running the show ahead to catch up with the host's clock. Emulated pacing
  // ignores both. Host's thread.
  void Suspend();
  // How long the machine was held, on the host clock (zero when it was not, or in emulated
  // pacing).
  HostClock::duration Resume();
  // Real-time pacing: the host time of emulated time 0 (the audio's time line starts there).
  HostClock::time_point Epoch() const {
    return HostClock::time_point(HostClock::duration(epoch_.load(std::memory_order_acquire)));
  }
  // The clock real-time pacing runs on (the audio lays its samples on it too).
  HostClock& host_clock() const { return host_clock_; }

  // The host has asked the run to end (RequestQuit): the next check point throws. Any thread.
  bool quit_requested() const { return quit_.load(std::memory_order_relaxed); }

  // The first retrace start strictly after `t` in the current mode.
  int64_t NextRetraceAfter(int64_t t) const;

 private:
  void CheckPoint(int64_t cost, Service service);
  void RunPending();
  void RunDue();
  void DeliverPosted();
  void Pace();
  void IdleStep();
  void HoldWhileSuspended();
  // A sleep ends early: a key was posted or a quit requested. Under inbox_mutex_.
  bool Woken() const { return !inbox_.empty() || quit_.load(); }
  void ThrowIfTrapped();
  void UpdateNextDue();
  int64_t NextEventTime() const;

  MachineSettings settings_;
  const ServiceCosts& costs_;
  Clock clock_;
  Display display_;
  Keyboard keyboard_;
  RandomGenerator random_;
  Ports ports_;

  std::multimap<int64_t, std::function<void()>> events_;  // scheduled work and scripted keys
  std::vector<std::function<void()>> retrace_hooks_;
  std::vector<ServiceObserver> service_observers_;
  std::vector<PrintObserver> print_observers_;
  int64_t next_retrace_ = 0;
  int64_t next_pace_ = 0;
  int64_t next_due_ = 0;

  // Real-time pacing: emulated time t corresponds to host time epoch_ + t (as a count of the
  // host clock's ticks: Resume() moves it on from the host's thread).
  HostClock& host_clock_;
  std::atomic<HostClock::duration::rep> epoch_;
  std::atomic<bool> suspended_{false};
  HostClock::time_point suspended_since_;  // under inbox_mutex_

  // Cross-thread inbox.
  std::mutex inbox_mutex_;
  std::condition_variable inbox_cv_;
  std::vector<KeyEvent> inbox_;
  std::atomic<bool> attention_{false};  // a posted key or a quit request is waiting
  std::atomic<bool> quit_{false};
};

}  // namespace osb
