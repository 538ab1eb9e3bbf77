// The DOOR32.SYS drop file a bulletin board writes before it starts a door: one value a line
// (revision 1 layout), lines ending in LF, CR LF or CR.
//
//   line  value                      used here
//    1    connection type            0 local (our stdin/stdout), 1 serial (refused), 2 telnet
//    2    connection handle          the inherited file descriptor of the caller's socket
//    3    baud rate                  paces the output below 115,200
//    4    board name and version     -
//    5    user record number         -
//    6    user's real name           -
//    7    user's alias               -
//    8    security level             -
//    9    minutes left               the show goes to its credits when they run out
//   10    emulation                  0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max Graphics
//   11    node number                -
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace osb {

enum class DoorConnection : uint8_t { kLocal = 0, kSerial = 1, kTelnet = 2 };
enum class DoorEmulation : uint8_t {
  kAscii = 0,
  kAnsi = 1,
  kAvatar = 2,
  kRip = 3,
  kMaxGraphics = 4
};

struct DropFile {
  DoorConnection connection = DoorConnection::kLocal;
  int handle = -1;
  int64_t baud = 0;
  std::string board;
  std::string real_name;
  std::string alias;
  int64_t minutes_left = 0;
  DoorEmulation emulation = DoorEmulation::kAnsi;
  int64_t node = 0;
};

// A drop file larger than this is not one.
inline constexpr size_t kMaxDropFileBytes = 64 * 1024;

// `text` with every byte outside printable ASCII, and the backslash, as \xNN (\\): what a
// drop file says is shown to the operator's terminal without a byte of it acting there.
std::string Printable(std::string_view text);

// Parses the text of a drop file (lines ending in LF, CR LF or CR). False with `error` naming the
// line and what is wrong with it for a short file or a value out of range; nothing is checked about
// the descriptor itself.
bool ParseDropFile(std::string_view text, DropFile& out, std::string& error);

// Reads and parses the drop file at `path`, which must be a regular file (opened without
// blocking, so a FIFO is refused at once); false with `error` saying why (the system's reason
// for a file that cannot be read).
bool ReadDropFile(const std::string& path, DropFile& out, std::string& error);

}  // namespace osb
