#include "host/door/door32.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace osb {
namespace {

constexpr int kLines = 11;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool WholeNumber(std::string_view s, int64_t low, int64_t high, int64_t& value) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size() && value >= low && value <= high;
}

}  // namespace

bool ParseDropFile(std::string_view text, DropFile& out, std::string& error) {
  std::vector<std::string_view> lines;
  while (!text.empty() && lines.size() < kLines) {
    const size_t end = text.find('\n');
    lines.push_back(Trim(text.substr(0, end)));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  if (lines.size() < kLines) {
    error = "the drop file has " + std::to_string(lines.size()) + " lines, a DOOR32.SYS has " +
            std::to_string(kLines);
    return false;
  }
  auto number = [&](int line, int64_t low, int64_t high, const char* what, int64_t& value) {
    if (WholeNumber(lines[line - 1], low, high, value)) return true;
    error = "line " + std::to_string(line) + " of the drop file (" + what + ") is \"" +
            std::string(lines[line - 1]) + "\", not a number from " + std::to_string(low) + " to " +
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
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the drop file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  text.resize(kMaxDropFileBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) {
    error = "cannot read the drop file " + path + ": " + std::strerror(errno);
    return false;
  }
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxDropFileBytes) {
    error = "the drop file " + path + " is larger than a drop file can be";
    return false;
  }
  if (!ParseDropFile(text, out, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace osb
