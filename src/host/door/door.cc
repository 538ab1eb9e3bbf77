#include "host/door/door.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>

#include "host/door/door32.h"
#include "host/door/line_pacer.h"
#include "host/door/telnet.h"
#include "host/door/time_limit.h"
#include "host/run/nonblocking_output.h"
#include "host/terminal/terminal.h"
#include "platform/machine.h"

namespace osb {

const char kNeedsAnsiLine[] =
    "OSB Advert needs an ANSI terminal: turn ANSI on and open the door again.\r\n";

namespace {

constexpr auto kPlainLineWait = std::chrono::milliseconds(1500);
constexpr int kLargestWindow = 999;  // as --size takes it

// The caller's raw telnet connection: commands taken out of what comes in, answers and the
// greeting sent ahead of the next bytes going out, 0xFF doubled in those.
struct TelnetSession {
  TelnetFilter filter;
  std::string answers = TelnetFilter::Greeting();

  void In(std::string& bytes) {
    std::string data;
    filter.Receive(bytes, data, answers);
    bytes = std::move(data);
  }
  // The caller's window once the client has told it: the picture is centred in a larger one
  // (the VGA screens whole), cut to a smaller one.
  std::optional<TerminalSize> Window() const {
    if (filter.window_reports() == 0 || filter.rows() < 1 || filter.columns() < 1) {
      return std::nullopt;
    }
    return TerminalSize{std::min(filter.rows(), kLargestWindow),
                        std::min(filter.columns(), kLargestWindow)};
  }
  void Out(std::string& bytes) {
    std::string line = std::move(answers);
    answers.clear();
    TelnetFilter::Escape(bytes, line);
    bytes = std::move(line);
  }
};

}  // namespace

int RunDoor(const DoorOptions& options) {
  std::ostream& err = options.err ? *options.err : std::cerr;
  auto refuse = [&](const std::string& why) {
    err << "osb-advert: " << why << "\n";
    return kDoorUsageExit;
  };

  DropFile drop;
  std::string error;
  if (!ReadDropFile(options.drop_file, drop, error)) return refuse(error);

  TerminalOptions terminal;
  terminal.opl = "off";  // the caller is far away: nothing to play on the board's speakers
  switch (drop.connection) {
    case DoorConnection::kLocal:
      terminal.in_fd = STDIN_FILENO;
      terminal.out_fd = STDOUT_FILENO;
      break;
    case DoorConnection::kTelnet:
      if (fcntl(drop.handle, F_GETFD) < 0) {
        return refuse(options.drop_file + ": line 2 names descriptor " +
                      std::to_string(drop.handle) + ", which is not open");
      }
      terminal.in_fd = terminal.out_fd = drop.handle;
      terminal.use_termios = false;
      break;
    case DoorConnection::kSerial:
      return refuse(options.drop_file +
                    ": line 1 asks for a serial connection (1), which this door does not serve; "
                    "it serves local (0) and telnet (2) connections");
  }

  if (drop.emulation == DoorEmulation::kAscii) {
    // A connection that does not read gets kPlainLineWait to take it.
    WriteWhole(terminal.out_fd, kNeedsAnsiLine, kPlainLineWait);
    return 0;
  }

  terminal.charset = Charset::kCp437;
  terminal.colours = ColourDepth::k16;
  terminal.size = TerminalSize{25, 80};
  terminal.crop_to_size = true;
  terminal.end_on_input_end = true;
  terminal.hangup_ends_cleanly = true;
  terminal.err = options.err;
  // Real-time pacing keeps emulated time on the wall clock from the start: the caller's
  // minutes are counted on it. None left is no time at all: straight to the credits.
  const int64_t limit_us = drop.minutes_left * 60 * kMicrosPerSecond;
  terminal.on_machine = [limit_us](Machine& machine) { EndShowAt(machine, limit_us); };
  const int64_t baud = options.baud.value_or(drop.baud);
  if (LinePacer::Paces(baud)) {
    auto pacer = std::make_shared<LinePacer>(baud);
    terminal.pace = [pacer](size_t bytes) { return pacer->Sent(bytes, LinePacer::Clock::now()); };
  }
  if (drop.connection == DoorConnection::kTelnet) {
    auto telnet = std::make_shared<TelnetSession>();
    terminal.filter_input = [telnet](std::string& bytes) { telnet->In(bytes); };
    terminal.filter_output = [telnet](std::string& bytes) { telnet->Out(bytes); };
    terminal.window = [telnet] { return telnet->Window(); };
  }
  return RunTerminal(terminal);
}

}  // namespace osb
