// The signals a host takes as events: blocked in the thread that makes the watch and in every
// thread started after it, and read from a signalfd, so nothing runs in signal context. A host
// reads them either in its own poll loop (fd() and Next(): the terminal) or on a thread of the
// watch's own (Start(): the window and the capture). Everything is put back as it was at the
// end.
//
// What differs between hosts is said by name: which signals, SIGPIPE ignored, what becomes of
// the signals still pending at the end, what a second signal does, and a tick.
#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace osb {

// The signals that end a process unless it takes them, as others send them to stop it (a
// service manager, a launcher, a user, a CPU limit): a host that takes them all ends its own
// way. The profiling timers' signals are left to profilers.
inline constexpr int kStopSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
                                       SIGUSR2, SIGALRM, SIGPWR, SIGXCPU};

class SignalWatch {
 public:
  struct Options {
    std::vector<int> signals{SIGINT, SIGTERM, SIGHUP};
    // SIGPIPE ignored while the watch lives, so that a closed connection shows as EPIPE.
    bool ignore_sigpipe = false;
    // Signals that came after the last look: taken with the watch (true), or left pending to
    // act once unblocked, as they would have without us (false).
    bool take_leftovers = false;
  };

  // What the watch's own thread does with the signals.
  struct Handlers {
    // The first signal, with its number.
    std::function<void(int)> first = nullptr;
    // A later one: unset, the process ends at once with 128 + its number.
    std::function<void(int)> second = nullptr;
    // A signal this soon after the first is the same request again, not a second one
    // (timeout(1), for one, sends its signal to the program and then to its process group).
    std::chrono::milliseconds same_request_within{0};
    // Runs at once and then whenever `tick_every` passes without a signal (a progress line).
    std::function<void()> tick = nullptr;
    std::chrono::milliseconds tick_every{250};
  };

  explicit SignalWatch(Options options);
  SignalWatch() : SignalWatch(Options{}) {}
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // False when the signalfd could not be made.
  bool valid() const { return fd_ >= 0; }

  // The host's own loop: a descriptor readable while a signal waits, and the next signal that
  // came, or 0.
  int fd() const { return fd_; }
  int Next();

  // The watch's own thread, "osb-signals", until Stop() or the end.
  void Start(Handlers handlers);
  void Stop();
  // The first signal the thread took, or 0.
  int signal() const { return first_.load(); }

 private:
  Options options_;
  sigset_t set_{};
  sigset_t previous_mask_{};
  struct sigaction previous_pipe_ {};
  int fd_ = -1;
  int stop_fd_ = -1;
  std::atomic<int> first_{0};
  std::thread thread_;
};

}  // namespace osb
