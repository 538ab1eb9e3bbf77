// SIGINT, SIGTERM and SIGHUP, blocked in the thread that makes the watch and in every thread
// started after it, and taken by a thread of the watch's own: nothing runs in signal context.
// A second signal while the first is being handled ends the process at once, with 128 + its
// number.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace osb {

class SignalWatch {
 public:
  SignalWatch();
  // Restores the signal mask it found.
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Starts the watch: `on_signal` runs on its thread with the first signal's number.
  void Start(std::function<void(int)> on_signal);

 private:
  sigset_t set_;
  sigset_t previous_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace osb
