// The host's clock: what a machine paced in real time locks emulated time to, and what the
// audio lays its samples on. The steady clock in the native hosts, the page's in the web host,
// a clock the test moves in tests.
//
// Every sleep of a real-time run goes through the clock it runs on, so a clock that is not the
// steady one also decides when a sleeper wakes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace osb {

class HostClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;
  // A deadline that never comes: sleep until woken.
  static constexpr time_point kNever = time_point::max();

  virtual ~HostClock() = default;

  // Any thread.
  virtual time_point Now() const = 0;

  // Sleeps on `cv` (whose mutex `lock` holds) until `wake()` is true or the clock reaches
  // `deadline`, whichever comes first. `wake` is evaluated with the lock held; whoever makes it
  // true notifies `cv` under the same mutex. A clock that cannot block (a web page's, whose
  // sleep is a yield) may return before either; the caller looks again.
  virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         time_point deadline, const std::function<bool()>& wake) = 0;
};

// The host's steady clock, shared by every machine that is not handed another.
HostClock& SteadyHostClock();

}  // namespace osb
