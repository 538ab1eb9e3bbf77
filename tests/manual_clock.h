// A host clock that moves only when the test moves it. A thread that sleeps on it wakes once the
// clock reaches its deadline (or when it is woken as usual); the test sees each sleep and the
// host time it is for, so it can move the clock to exactly there.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/host_clock.h"

namespace osb {

class ManualClock final : public HostClock {
 public:
  // Starts an hour past the clock's zero: any fixed point would do.
  ManualClock() : now_(kStart.count()) {}

  time_point Now() const override { return time_point(duration(now_.load())); }

  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 time_point deadline, const std::function<bool()>& wake) override {
    Sleeper me{0, &cv, lock.mutex(), deadline};
    {
      std::lock_guard guard(mutex_);
      me.id = ++sleeps_;
      sleepers_.push_back(&me);
    }
    changed_.notify_all();
    cv.wait(lock, [&] { return wake() || Now() >= deadline; });
    std::lock_guard guard(mutex_);
    sleepers_.erase(std::find(sleepers_.begin(), sleepers_.end(), &me));
  }

  // Moves the clock on, waking the sleepers whose deadline it reaches.
  void AdvanceTo(time_point t) {
    std::vector<std::pair<std::condition_variable*, std::mutex*>> wake;
    {
      std::lock_guard guard(mutex_);
      now_.store(std::max(now_.load(), t.time_since_epoch().count()));
      for (const Sleeper* s : sleepers_) wake.emplace_back(s->cv, s->mutex);
    }
    // Under the sleeper's own mutex, so that a sleeper between its check and its wait is not
    // missed.
    for (auto [cv, mutex] : wake) {
      std::lock_guard guard(*mutex);
      cv->notify_all();
    }
  }
  void Advance(duration d) { AdvanceTo(Now() + d); }

  // Waits until a thread sleeps on the clock, in a sleep begun after the one this returned
  // last, and returns the host time it sleeps until (kNever: until woken). nullopt once
  // Finish() was called and no such sleep is under way.
  std::optional<time_point> AwaitSleep() {
    std::unique_lock guard(mutex_);
    const Sleeper* next = nullptr;
    changed_.wait(guard, [&] {
      next = nullptr;
      for (const Sleeper* s : sleepers_) {
        if (s->id > seen_ && (next == nullptr || s->id < next->id)) next = s;
      }
      return next != nullptr || finished_;
    });
    if (next == nullptr) return std::nullopt;
    seen_ = next->id;
    return next->deadline;
  }

  // The sleeping thread is done: AwaitSleep() no longer waits for it.
  void Finish() {
    {
      std::lock_guard guard(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
  }

 private:
  static constexpr duration kStart = std::chrono::hours(1);

  struct Sleeper {
    uint64_t id;
    std::condition_variable* cv;
    std::mutex* mutex;
    time_point deadline;
  };

  std::atomic<duration::rep> now_;
  std::mutex mutex_;
  std::condition_variable changed_;  // a sleep began, or Finish()
  std::vector<const Sleeper*> sleepers_;
  uint64_t sleeps_ = 0;
  uint64_t seen_ = 0;
  bool finished_ = false;
};

}  // namespace osb
