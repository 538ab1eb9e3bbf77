/*
 * Signals blocked in the constructor stay pending until the thread from Start() takes them with
 * sigwait; the destructor stops and joins that thread before it restores the old mask.
 */
#include "host/desktop/signal_watch.h"

#include <pthread.h>
#include <unistd.h>

namespace osb {

SignalWatch::SignalWatch() {
  sigemptyset(&set_);
  sigaddset(&set_, SIGINT);
  sigaddset(&set_, SIGTERM);
  sigaddset(&set_, SIGHUP);
  sigaddset(&set_, SIGUSR1);  // the watch's own stop signal
  pthread_sigmask(SIG_BLOCK, &set_, &previous_);
}

SignalWatch::~SignalWatch() {
  if (thread_.joinable()) {
    // Set before the signal is sent: the thread would otherwise take SIGUSR1 for a stray one, wait
    // again and leave join() hanging.
    stopping_.store(true);
    pthread_kill(thread_.native_handle(), SIGUSR1);
    thread_.join();
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void SignalWatch::Start(std::function<void(int)> on_signal) {
  thread_ = std::thread([this, on_signal = std::move(on_signal)] {
    pthread_setname_np(pthread_self(), "osb-signals");
    bool signalled = false;
    for (;;) {
      int sig = 0;
      if (sigwait(&set_, &sig) != 0) continue;
      if (sig == SIGUSR1) {
        if (stopping_.load()) return;
        continue;
      }
      if (signalled) _exit(128 + sig);
      signalled = true;
      on_signal(sig);
    }
  });
}

}  // namespace osb
