// Standard error silenced while it lives: SDL probing its drivers makes the libraries behind
// them report each failed attempt in lines of their own, where one line of ours says what
// matters. The window and the terminal both open SDL under it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace osb {

class QuietStderr {
 public:
  QuietStderr() : saved_(dup(STDERR_FILENO)) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

}  // namespace osb
