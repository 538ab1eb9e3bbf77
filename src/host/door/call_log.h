// One line for every call a door or the telnet service serves, on standard error (which the
// journal and most boards keep) and, with `--log FILE`, appended to FILE. Fields in a fixed
// order, `key=value`, the caller's own text last and quoted:
//
//   end=2026-12-25T04:33:12+0000 start=2026-12-25T04:30:00+0000 seconds=192.4 bytes=1234567
//       ended=credits charset=utf-8 peer=203.0.113.7 port=50123        (one line)
//   end=... ended=time-limit node=1 user="Ada Lovelace" alias="ada"    (a door's caller)
//
//   end, start  local time with its offset from UTC; the line is written at the end, so a file
//               that many nodes share is in the order of its first field
//   seconds     from the start to the end
//   bytes       what went out on the line, telnet commands included
//   ended       credits, time-limit (the credits it led to), hang-up, refused (the line or the
//               drop file would not do), error, or stopped-by-SIGTERM (the signal's name)
//   charset     utf-8 or cp437, what the caller was sent; left out when the show never started
//   who         peer= and port= for a socket's caller; node=, user= and alias= from DOOR32.SYS
//               for a door's; caller=unknown when neither is known. user and alias are
//               quoted, `"` and `\` escaped, bytes outside printable ASCII as \xNN, each cut
//               to kMaxNameText ("..." at the cut), so no field is ever lost to a long name
//
// The file is opened once, before the call (nothing is opened after the start), for appending
// and without blocking (a FIFO with no reader, a reader that stops reading; one whose reader
// has gone is a failed write, not a SIGPIPE that would end the process); each line goes in
// one write, and one that does not go in whole (a full disk) is taken back, so a file many
// nodes share stays one line a call. A log that cannot be opened or written is said once, and
// the call goes on: on standard error, or, where standard error is the caller's own line (as
// under inetd), in the system log.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace osb {

enum class CallEnd : uint8_t { kCredits, kTimeLimit, kHangUp, kRefused, kError, kStopped };

struct Call {
  std::chrono::system_clock::time_point start;
  std::chrono::system_clock::time_point end;
  std::chrono::steady_clock::duration length{};
  uint64_t bytes_sent = 0;
  CallEnd ended = CallEnd::kError;
  int signal = 0;  // kStopped: the signal that stopped it
  // Who: a socket's caller (peer_address not empty), or a door's user (node set).
  std::string peer_address;
  int peer_port = 0;
  std::optional<int64_t> node;
  std::string user, alias;
  std::string charset;  // the caller's character set, once the show is on its way
};

inline constexpr size_t kMaxNameText = 60;

// The line, without its newline.
std::string CallLine(const Call& call);

// The socket's peer, as "203.0.113.7" or "2001:db8::1" and its port; false when the
// descriptor is no connected internet socket.
bool PeerOf(int fd, std::string& address, int& port);

// Where the log's own trouble goes when standard error is the caller's line: the system log
// by default.
using SystemLog = std::function<void(std::string_view message)>;
void SayToSyslog(std::string_view message);

class CallLog {
 public:
  // `path` empty: no file. `err`: standard error, where every line and the log's trouble are
  // said; nullptr when it is the caller's line, where nothing may be said: the trouble goes to
  // `system_log` instead.
  CallLog(const std::string& path, std::ostream* err, SystemLog system_log = SayToSyslog);
  ~CallLog();
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;

  void Record(const Call& call);

 private:
  void Trouble(const std::string& why);
  void WriteToFile(const std::string& line);

  std::string path_;
  std::ostream* err_;
  SystemLog system_log_;
  int fd_ = -1;
  bool said_ = false;  // the log's trouble is said once
};

}  // namespace osb
