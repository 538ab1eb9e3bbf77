// One line for every call a door or the telnet service serves, on standard error (which the
// journal and most boards keep) and, with `--log FILE`, appended to FILE:
//
//   2026-12-25 04:30:00 +0000 call from 203.0.113.7 port 50123: 192.4 s,
//       1234567 bytes sent, ended by the credits                         (one line)
//
//   when       the call's start, local time and its offset from UTC
//   from       the peer address of the caller's socket; for a door, the user's name, alias and
//              node from DOOR32.SYS (control bytes escaped, cut to kMaxCallerText)
//   how long   seconds from the start to the end
//   bytes      what went out on the line, telnet commands included
//   how        the credits, the time limit (the credits it led to), a hang-up, refused (the
//              line or the drop file would not do), an error
//
// The file is opened once, before the call (nothing is opened after the start), for appending,
// and each line goes in one write: many nodes can share one file, their lines never mixed. A
// log that cannot be opened or written is said on standard error once; the call goes on.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace osb {

enum class CallEnd : uint8_t { kCredits, kTimeLimit, kHangUp, kRefused, kError };

struct Call {
  std::chrono::system_clock::time_point start;
  std::string caller;  // who, as the line says it (see above)
  std::chrono::steady_clock::duration length{};
  uint64_t bytes_sent = 0;
  CallEnd end = CallEnd::kError;
};

inline constexpr size_t kMaxCallerText = 120;

// The line, without its newline.
std::string CallLine(const Call& call);

// "203.0.113.7 port 50123" or "2001:db8::1 port 50123" for a socket's peer; empty when the
// descriptor is no connected internet socket.
std::string PeerName(int fd);

class CallLog {
 public:
  // `path` empty: standard error only.
  CallLog(const std::string& path, std::ostream& err);
  ~CallLog();
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;

  void Record(const Call& call);

 private:
  void Trouble(const std::string& why);

  std::string path_;
  std::ostream& err_;
  int fd_ = -1;
  bool said_ = false;  // the log's trouble is said once
};

}  // namespace osb
