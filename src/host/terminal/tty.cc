/*
 * Puts a terminal into raw input and back through termios, and asks the kernel for its size in
 * cells; the settings Enter() saves are the ones Restore() writes back.
 */
#include "host/terminal/tty.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace osb {

bool RawMode::Enter(int fd) {
  // A second Enter() must stop here, or it would save the raw settings as the ones to restore.
  if (active_) return true;
  if (!isatty(fd) || tcgetattr(fd, &saved_) != 0) return false;
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return false;
  fd_ = fd;
  active_ = true;
  return true;
}

void RawMode::Restore() {
  if (!active_) return;
  tcsetattr(fd_, TCSANOW, &saved_);
  active_ = false;
}

std::optional<TerminalSize> QuerySize(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return std::nullopt;
  return TerminalSize{ws.ws_row, ws.ws_col};
}

}  // namespace osb
