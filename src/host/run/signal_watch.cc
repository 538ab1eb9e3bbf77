/*
 * Blocks the chosen signals and reads them back through a signalfd, one per Next() call. Start()
 * runs a thread that polls that descriptor beside an eventfd, which Stop() writes to wake and end
 * it. The destructor stops the thread first, since it uses the same descriptor.
 */
#include "host/run/signal_watch.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace osb {

SignalWatch::SignalWatch(Options options) : options_(std::move(options)) {
  sigemptyset(&set_);
  for (const int s : options_.signals) sigaddset(&set_, s);
  pthread_sigmask(SIG_BLOCK, &set_, &previous_mask_);
  fd_ = signalfd(-1, &set_, SFD_NONBLOCK | SFD_CLOEXEC);
  if (options_.ignore_sigpipe) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous_pipe_);
  }
}

SignalWatch::~SignalWatch() {
  Stop();
  if (options_.take_leftovers) {
    // Must come before the mask is restored, or the pending signals would act on unblocking.
    while (Next() != 0) {
    }
  }
  if (fd_ >= 0) close(fd_);
  if (options_.ignore_sigpipe) sigaction(SIGPIPE, &previous_pipe_, nullptr);
  pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

int SignalWatch::Next() {
  signalfd_siginfo info{};
  for (;;) {
    const ssize_t n = fd_ < 0 ? -1 : read(fd_, &info, sizeof info);
    if (n == static_cast<ssize_t>(sizeof info)) return static_cast<int>(info.ssi_signo);
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

void SignalWatch::Start(Handlers handlers) {
  // A running thread must be stopped before another Start(): assigning over a joinable std::thread
  // terminates the process.
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this, h = std::move(handlers)] {
    pthread_setname_np(pthread_self(), "osb-signals");
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> first_at;
    if (h.tick) h.tick();
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      // Without a tick, -1 makes poll wait indefinitely.
      const int timeout = h.tick ? static_cast<int>(h.tick_every.count()) : -1;
      const int ready = poll(fds, 2, timeout);
      if (ready < 0 && errno != EINTR) return;
      if (fds[1].revents & POLLIN) return;
      if (ready == 0) {
        if (h.tick) h.tick();
        continue;
      }
      for (int s; (s = Next()) != 0;) {
        if (!first_at) {
          first_at = Clock::now();
          first_.store(s);
          if (h.first) h.first(s);
        } else if (Clock::now() - *first_at >= h.same_request_within) {
          if (!h.second) _exit(128 + s);
          h.second(s);
        }
      }
    }
  });
}

void SignalWatch::Stop() {
  // Makes a repeated Stop(), or one without Start(), do nothing.
  if (!thread_.joinable()) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(stop_fd_, &one, sizeof one);
  thread_.join();
  close(stop_fd_);
  stop_fd_ = -1;
}

}  // namespace osb
