// The character set a telnet caller's terminal shows, found out at the start of each call in
// one round trip: the telnet CHARSET option's answer where the client speaks it (telnet.h);
// else a probe: a two-byte UTF-8 character at the line's start, then a cursor position report
// asked for (CSI 6n) and the line wiped. A UTF-8 terminal reports column 2, a one-byte one
// (CP437, Latin-1) column 3. Where no report comes, the terminal type (TTYPE) is a hint: one of
// today's terminal emulators is UTF-8; anything else that answers nothing is a bulletin board
// terminal, CP437.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/door/caller_line.h"
#include "host/run/charset.h"

namespace osb {

// How long the probe waits for the caller's answers: a round trip over the slowest line.
inline constexpr auto kCharsetWait = std::chrono::milliseconds(1500);

// What the probe sends (after the telnet greeting).
inline constexpr std::string_view kCharsetProbe = "\r\xC3\xA9\x1b[6n\r\x1b[K";

// The column of the first cursor position report (ESC [ row ; column R) in `typed`.
std::optional<int> ReportedColumn(std::string_view typed);

// A terminal type of today's terminal emulators (xterm and its kin), case ignored.
bool TodaysTerminalType(std::string_view type);

enum class CharsetFoundBy : uint8_t { kCharsetOption, kProbe, kTerminalType, kNoAnswer };

struct CallerCharset {
  Charset charset = Charset::kCp437;
  CharsetFoundBy by = CharsetFoundBy::kNoAnswer;
};

// The choice from what the telnet layer learnt and the probe's report (nullopt: none came).
CallerCharset ChooseCallerCharset(const TelnetFilter& telnet, std::optional<int> column);

// Sends the probe on `line` (its telnet greeting ahead) and reads the answers for at most
// `wait`: the character set chosen. What the caller typed meanwhile is dropped. A line that
// fails or hangs up meanwhile gets CP437; the session then sees the hang-up.
CallerCharset AskCallerCharset(CallerLine& line,
                               std::chrono::steady_clock::duration wait = kCharsetWait);

// "utf-8" or "cp437", as the call log and --charset name them.
std::string_view CharsetName(Charset charset);

}  // namespace osb
