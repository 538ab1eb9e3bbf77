// A bulletin board caller's line, as the terminal session runs over it (connection.h): the
// board's own terminal (standard input and output) or the caller's raw telnet socket.
//
//   telnet        commands taken out of what comes in, 0xFF doubled in what goes out, the
//                 greeting (character mode, NAWS) and the answers riding ahead of the next
//                 bytes out; the caller's window as NAWS last reported it, at most 999x999
//   a slow line   the output paced to its baud rate (line_pacer.h)
//   its size      a screen larger than it is cut to its top left (the VGA screens' 30 rows
//                 at 80x25 are their top 25, which hold everything the show draws there)
//   hanging up    the caller leaving: a clean end
//   a flood       what the caller sends is read at most at kInputBytesPerSecond (a burst of
//                 a read's worth at once); the rest waits in the kernel, which slows the
//                 sender, so a flood costs no more than a caller who types
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/door/line_pacer.h"
#include "host/door/telnet.h"
#include "host/terminal/connection.h"

namespace osb {

class CallerLine : public Connection {
 public:
  // `baud`: the line's rate (0: unknown, not paced). With `use_termios`, the board's terminal.
  // With `ask_charset`, the telnet layer asks for the caller's terminal type and character set
  // (telnet.h).
  CallerLine(int in_fd, int out_fd, bool use_termios, bool telnet, int64_t baud,
             bool ask_charset = false);

  // Far more than any typing, pasting or telnet negotiation needs.
  static constexpr int64_t kInputBytesPerSecond = 4096;

  // What went out on the line, telnet commands included; whether the caller hung up.
  uint64_t bytes_sent() const { return bytes_sent_; }
  bool hung_up() const { return hung_up_; }
  // What the telnet layer has learnt of the caller's terminal.
  const TelnetFilter& telnet() const { return filter_; }

  void Received(std::string& bytes) override;
  void Sending(std::string& bytes) override;
  Clock::duration Sent(size_t bytes) override;
  Clock::duration Took(size_t bytes) override;
  void HungUp() override { hung_up_ = true; }
  std::optional<TerminalSize> Window() const override;
  bool CropsToSize() const override { return true; }
  bool HangupEndsCleanly() const override { return true; }

 private:
  bool telnet_;
  TelnetFilter filter_;
  std::string answers_;  // to the client, ahead of the next bytes out
  std::optional<LinePacer> pacer_;
  LinePacer input_pacer_{kInputBytesPerSecond * 10};  // ten bits a byte, as for a line
  uint64_t bytes_sent_ = 0;
  bool hung_up_ = false;
};

}  // namespace osb
