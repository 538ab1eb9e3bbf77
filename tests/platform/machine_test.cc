#include "platform/machine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "char_key.h"
#include "manual_clock.h"

namespace osb {
namespace {

TEST(MachineTest, EveryServiceChargesItsCost) {
  const ServiceCosts& c = kMid90sPc;
  struct Case {
    const char* name;
    std::function<void(Machine&)> call;
    int64_t cost;
  };
  const Case cases[] = {
      {"PortWrite", [](Machine& m) { m.PortWrite(kOplAddressPort, 1); }, c.port_write},
      {"ClockSeconds", [](Machine& m) { m.ClockSeconds(); }, c.clock_seconds},
      {"BiosTickByte", [](Machine& m) { m.BiosTickByte(); }, c.bios_tick_byte},
      {"Randomize", [](Machine& m) { m.Randomize(1); }, c.randomize},
      {"Random", [](Machine& m) { m.Random(); }, c.random},
      {"SetCursor", [](Machine& m) { m.SetCursor(2, 2); }, c.set_cursor},
      {"SetColour", [](Machine& m) { m.SetColour(8); }, c.set_colour},
      {"PrintLine text", [](Machine& m) { m.PrintLine("abc"); },
       c.print_line + 3 * c.print_char_text},
      {"ReadKey", [](Machine& m) { m.ReadKey(); }, c.read_key},
      {"ArmEscTrap", [](Machine& m) { m.ArmEscTrap(); }, c.arm_esc_trap},
      {"ClearScreen text", [](Machine& m) { m.ClearScreen(); }, c.clear_text},
      {"SetMode", [](Machine& m) { m.SetMode(ScreenMode::kEga640x350x16); }, c.set_mode},
  };
  for (const Case& k : cases) {
    Machine m;
    k.call(m);
    EXPECT_EQ(m.Now(), k.cost) << k.name;
  }
  Machine m;
  m.SetMode(ScreenMode::kVga640x480x2);
  const int64_t t0 = m.Now();
  m.PrintLine("ab");
  m.PlotPixel(1, 1, 1);
  m.ClearScreen();
  EXPECT_EQ(m.Now() - t0,
            c.print_line + 2 * c.print_char_graphics + c.plot_pixel + c.clear_graphics);
}

TEST(MachineTest, RetraceIsSixtyHertzInThe480LineModesAndSeventyElsewhere) {
  struct Case {
    ScreenMode mode;
    int hz;
  };
  for (const Case& c : {Case{ScreenMode::kVga640x480x2, 60}, Case{ScreenMode::kVga640x480x16, 60},
                        Case{ScreenMode::kEga640x350x16, 70}, Case{ScreenMode::kText80x25, 70}}) {
    Machine m;
    m.SetMode(c.mode);
    m.WaitRetrace();
    const int64_t first = m.Now();
    for (int i = 1; i <= c.hz; ++i) m.WaitRetrace();
    EXPECT_NEAR(static_cast<double>(m.Now() - first), 1e6, 1.0) << c.hz;
    // Each wait ends exactly on a retrace start k * 1e6 / hz (rounded up to the microsecond).
    const int64_t k = m.Now() * c.hz / kMicrosPerSecond;
    EXPECT_EQ(m.Now(), (k * kMicrosPerSecond + c.hz - 1) / c.hz);
  }
}

TEST(MachineTest, ScheduledWorkRunsInTimeOrderAndRetraceHooksFire) {
  Machine m;
  m.SetMode(ScreenMode::kVga640x480x2);
  std::vector<int64_t> ran;
  int retraces = 0;
  m.OnRetrace([&] { ++retraces; });
  m.At(300'000, [&] { ran.push_back(300'000); });
  m.At(100'000, [&] { ran.push_back(100'000); });
  m.At(500'000, [&] { m.RequestQuit(); });
  EXPECT_THROW(for (;;) m.ClockSeconds(), QuitRequested);
  EXPECT_EQ(ran, (std::vector<int64_t>{100'000, 300'000}));
  EXPECT_GE(m.Now(), 500'000);
  EXPECT_LT(m.Now(), 500'010);
  EXPECT_EQ(retraces, 29);  // 60 Hz from the mode switch (20 ms) to 0.5 s
}

TEST(MachineTest, WaitsJumpToTheNextEventInEmulatedTime) {
  Machine m;
  m.At(2 * kMicrosPerSecond, [&] { m.RequestQuit(); });
  EXPECT_THROW(m.WaitKey(), QuitRequested);
  EXPECT_EQ(m.Now(), 2 * kMicrosPerSecond);
}

TEST(MachineTest, OplLatchPublishesTimedRegisterWrites) {
  Machine m;
  std::vector<OplRegisterWrite> log;
  m.SubscribeOpl([&](const OplRegisterWrite& w) { log.push_back(w); });
  m.PortWrite(kOplAddressPort, 0xB0);
  m.PortWrite(kOplDataPort, 0x2D);
  m.PortWrite(kOplDataPort, 0x20);      // the latch keeps its register
  m.PortWrite(0x3C8, 0x12);             // another port: nowhere
  m.PortWrite(kOplAddressPort, 0x1A0);  // low 8 bits only
  m.PortWrite(kOplDataPort, 0x198);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], (OplRegisterWrite{2, 0xB0, 0x2D}));
  EXPECT_EQ(log[1], (OplRegisterWrite{3, 0xB0, 0x20}));
  EXPECT_EQ(log[2], (OplRegisterWrite{6, 0xA0, 0x98}));
}

TEST(MachineTest, ClockAndTicksFollowEmulatedTime) {
  MachineSettings s;
  s.power_on_time_of_day_us = (23 * 3600 + 59 * 60 + 59) * kMicrosPerSecond;
  Machine m(s);
  float last = m.ClockSeconds();
  EXPECT_NEAR(last, 86'399.0f, 0.06f);
  int falls = 0;
  while (m.Now() < 2 * kMicrosPerSecond) {
    const float now = m.ClockSeconds();
    falls += now < last;
    last = now;
  }
  EXPECT_EQ(falls, 1);  // midnight
  EXPECT_LT(last, 2.0f);
}

// Runs a little scripted scene and returns its final picture.
std::vector<uint8_t> RunScript() {
  Machine m;
  m.SetMode(ScreenMode::kVga640x480x2);
  m.ScheduleKey(50'000, CharKey(0x1E, 'a'));
  m.ScheduleKey(90'000, CharKey(0x30, 'b'));
  m.Randomize(m.ClockSeconds());
  for (int frame = 0; frame < 12; ++frame) {
    const std::string k = m.ReadKey();
    m.SetCursor(1 + frame, 1);
    m.PrintLine(k.empty() ? "-" : k);
    for (int i = 0; i < 8; ++i)
      m.PlotPixel(static_cast<int>(m.Random() * 319), static_cast<int>(m.Random() * 199), 1);
    m.WaitRetrace();
  }
  std::vector<uint8_t> rgba;
  m.display().RenderRgba(rgba);
  return rgba;
}

TEST(MachineTest, TheSameScriptGivesTheSamePicture) {
  const std::vector<uint8_t> a = RunScript();
  EXPECT_EQ(a, RunScript());
}

}  // namespace
}  // namespace osb

namespace osb {
namespace {

TEST(MachineTest, ObserversSeeEveryServiceAndPrint) {
  Machine m;
  std::vector<std::pair<Service, int64_t>> calls;
  std::vector<std::string> prints;
  m.OnService([&](Service s) { calls.emplace_back(s, m.Now()); });
  m.OnPrint([&](int row, int column, int colour, std::string_view text) {
    prints.push_back(std::to_string(row) + "," + std::to_string(column) + "," +
                     std::to_string(colour) + ":" + std::string(text));
  });
  m.SetCursor(3, 4);
  m.PrintLine("hi");
  m.ReadKey();
  const ServiceCosts& c = kMid90sPc;
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], std::pair(Service::kSetCursor, c.set_cursor));
  EXPECT_EQ(calls[2], std::pair(Service::kReadKey,
                                c.set_cursor + c.print_line + 2 * c.print_char_text + c.read_key));
  EXPECT_EQ(prints, std::vector<std::string>{"3,4,7:hi"});
}

}  // namespace
}  // namespace osb

namespace osb {
namespace {

// The real-time face across threads (run under ThreadSanitizer by `make tsan`): keys and the
// quit request come from another thread while the show thread waits and polls.
TEST(MachineTest, RealTimeRunTakesKeysAndQuitFromAnotherThread) {
  MachineSettings s;
  s.pacing = Pacing::kRealTime;
  Machine m(s);
  std::atomic<int> stage{0};
  std::thread host([&] {
    while (stage.load() != 1) std::this_thread::yield();
    m.PostKey(CharKey(0x1E, 'a'));
    while (stage.load() != 2) std::this_thread::yield();
    m.RequestQuit();
  });
  std::string key;
  bool quit = false;
  try {
    stage = 1;
    m.WaitKey();
    key = m.ReadKey();
    stage = 2;
    for (;;) m.ClockSeconds();
  } catch (const QuitRequested&) {
    quit = true;
  }
  stage = 2;
  host.join();
  EXPECT_EQ(key, "a");
  EXPECT_TRUE(quit);
}

// A machine paced in real time on a clock the test moves, its show on a thread of its own.
class RealTimeRun {
 public:
  RealTimeRun() : machine(Settings(clock)) {}
  ~RealTimeRun() {
    machine.RequestQuit();
    if (show_.joinable()) show_.join();
  }
  void Start(std::function<void(Machine&)> show) {
    show_ = std::thread([this, show] {
      try {
        show(machine);
      } catch (const QuitRequested&) {
      }
      clock.Finish();
    });
  }
  void Join() { show_.join(); }
  // The emulated time whose host time is `t`.
  int64_t EmulatedAt(HostClock::time_point t) const {
    return std::chrono::duration_cast<std::chrono::microseconds>(t - machine.Epoch()).count();
  }

  ManualClock clock;
  Machine machine;

 private:
  static MachineSettings Settings(ManualClock& clock) {
    MachineSettings s;
    s.pacing = Pacing::kRealTime;
    s.host_clock = &clock;
    return s;
  }
  std::thread show_;
};

using std::chrono::microseconds;
constexpr int64_t kSliceUs = 20'000;  // how far the show may run ahead of the host clock
constexpr int64_t kPoll = kMid90sPc.bios_tick_byte;

void Poll(Machine& m) {
  for (;;) m.BiosTickByte();
}

// The show sleeps once it is a slice ahead of the host clock, until the host time of its own
// emulated time, and moves on when the clock does; a host that fell behind catches up at once.
TEST(MachineRealTimeTest, ThePaceFollowsTheHostClock) {
  RealTimeRun run;
  run.Start(Poll);
  // The first check point paces: its emulated time's host time is still to come.
  std::optional<HostClock::time_point> until = run.clock.AwaitSleep();
  ASSERT_TRUE(until);
  EXPECT_EQ(run.EmulatedAt(*until), kPoll);
  for (int i = 0; i < 20; ++i) {
    run.clock.AdvanceTo(*until);
    until = run.clock.AwaitSleep();
    ASSERT_TRUE(until);
    const int64_t ahead = run.EmulatedAt(*until) - run.EmulatedAt(run.clock.Now());
    EXPECT_GE(ahead, kSliceUs) << i;
    EXPECT_LT(ahead, kSliceUs + kPoll) << i;
  }
  // Two seconds behind: the show runs them without a sleep, then sleeps a slice ahead again.
  const int64_t before = run.EmulatedAt(*until);
  run.clock.AdvanceTo(*until + std::chrono::seconds(2));
  until = run.clock.AwaitSleep();
  ASSERT_TRUE(until);
  EXPECT_GE(run.EmulatedAt(*until), before + 2'000'000);
  EXPECT_LE(*until - run.clock.Now(), microseconds(kSliceUs + kPoll));
}

// A wait with nothing to poll sleeps until the next scheduled event or a posted key, and the
// show's time is the host's when it wakes, however late that is.
TEST(MachineRealTimeTest, ABlockedWaitSleepsToTheNextEventOrKey) {
  RealTimeRun run;
  run.machine.ScheduleKey(1'500'000, CharKey(0x1E, 'a'));
  int64_t first_woke = 0, second_woke = 0;
  run.Start([&](Machine& m) {
    m.WaitKey();
    first_woke = m.Now();
    m.WaitKey();
    second_woke = m.Now();
  });
  const auto pace = run.clock.AwaitSleep();  // the first check point
  ASSERT_TRUE(pace);
  run.clock.AdvanceTo(*pace);
  const auto idle = run.clock.AwaitSleep();
  ASSERT_TRUE(idle);
  EXPECT_EQ(run.EmulatedAt(*idle), 1'500'000);  // the scripted key
  run.clock.Advance(std::chrono::milliseconds(30));
  run.machine.PostKey(CharKey(0x30, 'b'));  // wakes the wait long before its deadline
  const auto second = run.clock.AwaitSleep();
  ASSERT_TRUE(second);
  EXPECT_EQ(run.EmulatedAt(*second), 1'500'000);
  run.clock.AdvanceTo(*second + microseconds(123));  // the host wakes it late
  EXPECT_FALSE(run.clock.AwaitSleep());
  run.Join();
  EXPECT_EQ(first_woke, run.EmulatedAt(*pace) + 30'000);
  EXPECT_EQ(second_woke, 1'500'123);
}

// Suspend holds the show at its next pace; Resume gives the host time since Suspend and moves
// the time line on by it, so the show takes up where it stopped instead of running ahead.
TEST(MachineRealTimeTest, SuspendHoldsTheShowAndResumeLeavesTheStoppedTimeOut) {
  RealTimeRun run;
  run.Start(Poll);
  auto until = run.clock.AwaitSleep();
  ASSERT_TRUE(until);
  run.clock.AdvanceTo(*until);
  until = run.clock.AwaitSleep();
  ASSERT_TRUE(until);
  const int64_t asleep_at = run.EmulatedAt(*until);
  const HostClock::time_point epoch = run.machine.Epoch();

  const HostClock::time_point suspended = run.clock.Now();
  run.machine.Suspend();
  run.machine.Suspend();  // a second one changes nothing
  run.clock.AdvanceTo(*until);
  EXPECT_EQ(run.clock.AwaitSleep(), HostClock::kNever);  // held, whatever the clock does
  run.clock.Advance(std::chrono::seconds(7));
  const HostClock::duration stopped = run.machine.Resume();
  EXPECT_EQ(stopped, run.clock.Now() - suspended);
  EXPECT_EQ(run.machine.Epoch(), epoch + stopped);
  EXPECT_EQ(run.machine.Resume(), HostClock::duration::zero());  // not suspended

  // Held a slice after its last sleep, and now paced on the moved time line.
  until = run.clock.AwaitSleep();
  ASSERT_TRUE(until);
  EXPECT_GE(run.EmulatedAt(*until), asleep_at + kSliceUs);
  EXPECT_LT(run.EmulatedAt(*until), asleep_at + kSliceUs + kPoll);
  EXPECT_GT(*until, run.clock.Now());
}

// Emulated pacing never sleeps on the host clock (this clock never moves), and is held by
// nothing.
TEST(MachineRealTimeTest, EmulatedPacingIgnoresTheHostClockAndSuspend) {
  ManualClock clock;
  MachineSettings s;
  s.host_clock = &clock;
  Machine m(s);
  m.Suspend();
  m.At(5'000'000, [] {});
  EXPECT_THROW(m.WaitKey(), ShowStalled);  // jumped to the event, then nothing could come
  EXPECT_EQ(m.Now(), 5'000'000);
  EXPECT_EQ(m.Resume(), HostClock::duration::zero());
}

}  // namespace
}  // namespace osb
