// The telnet protocol's bytes as the tests write and read them (RFC 854 and its options), and
// a string built from them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace osb {

inline constexpr uint8_t IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253,
                         DONT = 254, NOP = 241;
inline constexpr uint8_t TTYPE = 24, NAWS = 31, CHARSET = 42;

inline std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

}  // namespace osb
