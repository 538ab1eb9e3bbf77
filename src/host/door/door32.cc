/*
 * Turns a drop file on disk into a checked DropFile, or into a one-line reason for refusing it.
 * ReadDropFile loads a bounded amount of the file and hands the text to ParseDropFile, which
 * splits it into lines, checks the numeric ones it needs and copies out the names. On failure the
 * caller's DropFile keeps its old contents.
 */
#include "host/door/door32.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

namespace osb {
namespace {

constexpr int kLines = 11;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The whole of `s` must be the number: "12x" stops at the x and fails, as do a leading plus sign
// and an overflow. `value` may already be overwritten when the range test fails.
bool WholeNumber(std::string_view s, int64_t low, int64_t high, int64_t& value) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size() && value >= low && value <= high;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    // Unsigned, so that bytes from 0x80 up shift to an index within kHex; 0x1B gives 1 and 11,
    // written \x1b.
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b < 0x7F && c != '\\') {
      out.push_back(c);
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

bool ParseDropFile(std::string_view text, DropFile& out, std::string& error) {
  if (text.starts_with(kByteOrderMark)) {
    error =
        "the drop file starts with a UTF-8 byte-order mark (EF BB BF), which a DOOR32.SYS "
        "does not have: save it as plain text";
    return false;
  }
  // Lines end in LF, CR LF, or a CR alone (as some boards write them).
  std::vector<std::string_view> lines;
  // Text after the eleventh line is ignored. Empty lines count, and so does a last line without an
  // ending.
  while (!text.empty() && lines.size() < kLines) {
    const size_t end = text.find_first_of("\r\n");
    lines.push_back(Trim(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    // For a CR in the very last byte the comparison sees one character, not two, so the step is
    // one.
    const size_t next = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
    text = text.substr(next);
  }
  if (lines.size() < kLines) {
    error = "the drop file has " + std::to_string(lines.size()) + " lines, a DOOR32.SYS has " +
            std::to_string(kLines);
    return false;
  }
  auto number = [&](int line, int64_t low, int64_t high, const char* what, int64_t& value) {
    if (WholeNumber(lines[line - 1], low, high, value)) return true;
    error = "line " + std::to_string(line) + " of the drop file (" + what + ") is \"" +
            Printable(lines[line - 1]) + "\", not a number from " + std::to_string(low) + " to " +
            std::to_string(high);
    return false;
  };
  DropFile f;
  int64_t type = 0, handle = 0, emulation = 0;
  if (!number(1, 0, 2, "connection type", type)) return false;
  if (!number(2, 0, INT32_MAX, "connection handle", handle)) return false;
  if (!number(3, 0, INT32_MAX, "baud rate", f.baud)) return false;
  if (!number(9, 0, INT32_MAX, "minutes left", f.minutes_left)) return false;
  if (!number(10, 0, 4, "emulation", emulation)) return false;
  if (!number(11, 0, INT32_MAX, "node number", f.node)) return false;
  // The ranges checked above make these casts exact: 0 to 2, at most INT32_MAX, and 0 to 4.
  f.connection = static_cast<DoorConnection>(type);
  f.handle = static_cast<int>(handle);
  f.emulation = static_cast<DoorEmulation>(emulation);
  f.board = lines[3];
  f.real_name = lines[5];
  f.alias = lines[6];
  out = std::move(f);
  return true;
}

bool ReadDropFile(const std::string& path, DropFile& out, std::string& error) {
  const std::string name = Printable(path);
  // Never blocking: a FIFO or a device named as the drop file would hold the door for ever.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read the drop file " + name + ": " + std::strerror(errno);
    return false;
  }
  // Asked of the open descriptor, not the path, so the file checked is the file read.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = "the drop file " + name + " is not a regular file";
    return false;
  }
  // One byte of room past the limit tells a file of exactly 65,536 bytes, which is accepted, from
  // a longer one without reading the rest.
  std::string text(kMaxDropFileBytes + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read the drop file " + name + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  text.resize(got);
  if (text.size() > kMaxDropFileBytes) {
    error = "the drop file " + name + " is larger than a drop file can be";
    return false;
  }
  if (!ParseDropFile(text, out, error)) {
    error = name + ": " + error;
    return false;
  }
  return true;
}

}  // namespace osb
