// The show on a thread of its own, "osb-show", for the hosts that run it in real time while
// their own thread keeps the picture, the keys and the sound.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

#include "host/run/show_outcome.h"
#include "host/run/show_phase.h"
#include "platform/machine.h"

namespace osb {

class ShowThread {
 public:
  // Starts the show on `machine`; `on_end` runs on the show thread once it is over, however it
  // ended (a host wakes its own thread with it). The show says its phase in `progress`, when
  // not null.
  ShowThread(Machine& machine, ShowProgress* progress, std::function<void()> on_end);
  ShowThread(Machine& machine, std::function<void()> on_end)
      : ShowThread(machine, nullptr, std::move(on_end)) {}
  // Joins: the host asks the machine to quit first when the show may still be running.
  ~ShowThread() { Join(); }
  ShowThread(const ShowThread&) = delete;
  ShowThread& operator=(const ShowThread&) = delete;

  bool ended() const { return ended_.load(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // After Join().
  const ShowOutcome& outcome() const { return outcome_; }

 private:
  ShowOutcome outcome_;
  std::atomic<bool> ended_{false};
  std::thread thread_;  // last: starts once the rest is made
};

}  // namespace osb
