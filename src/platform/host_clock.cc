#include "platform/host_clock.h"

namespace osb {

namespace {

class SteadyClock final : public HostClock {
 public:
  time_point Now() const override { return std::chrono::steady_clock::now(); }
  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 time_point deadline, const std::function<bool()>& wake) override {
    // The largest time point overflows inside a timed wait: sleep untimed instead.
    if (deadline == kNever) {
      cv.wait(lock, wake);
    } else {
      cv.wait_until(lock, deadline, wake);
    }
  }
};

}  // namespace

HostClock& SteadyHostClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace osb
