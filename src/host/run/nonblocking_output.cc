#include "host/run/nonblocking_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace osb {

int PollMilliseconds(NonBlockingOutput::Clock::duration d) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return static_cast<int>(std::clamp<int64_t>(ms, 0, 60'000));
}

NonBlockingOutput::NonBlockingOutput(int fd) : fd_(fd) {
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return;
  // A socket is written with MSG_DONTWAIT, each call on its own: its file description, shared
  // with whoever handed it over (a board), keeps its flags even if we are killed.
  if (S_ISSOCK(st.st_mode)) {
    socket_ = true;
    return;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK)) return;
  // A descriptor not open for writing (the program was started without it) stays as given, so
  // its writes fail as they should instead of reaching what /proc would reopen writable.
  if ((flags & O_ACCMODE) == O_RDONLY) return;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int own =
      open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (flags & O_APPEND));
  if (own >= 0) {
    fd_ = own;
    owned_ = true;
    return;
  }
  if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) saved_flags_ = flags;
}

NonBlockingOutput::~NonBlockingOutput() {
  if (owned_) close(fd_);
  if (saved_flags_ >= 0) fcntl(fd_, F_SETFL, saved_flags_);
}

void NonBlockingOutput::Flush() {
  while (!pending_.empty() && !failed_) {
    const ssize_t n = socket_
                          ? send(fd_, pending_.data(), pending_.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                          : write(fd_, pending_.data(), pending_.size());
    if (n > 0) {
      pending_.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    failed_ = true;  // EPIPE, EIO, ...: the connection is gone
    error_ = n < 0 ? errno : EIO;
    pending_.clear();
  }
}

void NonBlockingOutput::Drain(Clock::duration budget) {
  const auto deadline = Clock::now() + budget;
  Flush();
  while (pending() && !failed_) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return;
    pollfd p{fd_, POLLOUT, 0};
    if (poll(&p, 1, PollMilliseconds(left)) < 0 && errno != EINTR) return;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      failed_ = true;
      error_ = EPIPE;
      return;
    }
    Flush();
  }
}

bool WriteWhole(int fd, std::string_view bytes, NonBlockingOutput::Clock::duration budget) {
  NonBlockingOutput out(fd);
  out.Queue(bytes);
  out.Drain(budget);
  return !out.pending() && !out.failed();
}

}  // namespace osb
