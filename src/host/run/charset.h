// The character sets hosts write text in, and the one the user's locale names.
#pragma once

#include <cstdint>
#include <string_view>

namespace osb {

enum class Charset : uint8_t {
  kUtf8,   // Unicode, as UTF-8
  kCp437,  // the PC's own bytes (a caller's ANSI terminal, the Linux console's PC font)
  kAscii,  // 7-bit ASCII: each CP437 character as its nearest look-alike (Cp437ToAscii)
};

// The locale's character set (LC_ALL, else LC_CTYPE, else LANG): UTF-8 where it is UTF-8;
// otherwise what the terminal can show: CP437 on the Linux console (TERM=linux), whose font is
// the PC's, and ASCII anywhere else.
Charset CharsetFromEnvironment();

// Whether TERM names the terminal `name` ("linux", "dumb"): what a host may write follows it.
bool TerminalIs(std::string_view name);

}  // namespace osb
