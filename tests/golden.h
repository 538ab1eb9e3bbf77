// Golden fixtures: what the show put on the screen, as small text files under tests/fixtures,
// compared whole. A fixture is written (or renewed after a deliberate change) by running the
// test with OSB_UPDATE_FIXTURES=1; it is then read against the show's description, by eye,
// before it is committed. The data the show draws thus lives once in the code and once as its
// checked picture, never re-typed in a test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/display.h"

namespace osb {

// Every row that holds anything but untouched cells (a blank in colour 7), as two lines: the
// row's text in UTF-8 and one colour digit per cell (hex, "." for an untouched cell), both up to
// the last touched cell.
//
//    5|                   ...O.S.B.|
//     |...................FFFFFFFFF|
inline std::string ScreenDump(const Display& d) {
  std::string out;
  for (int row = 1; row <= d.info().rows; ++row) {
    int last = 0;
    for (int column = 1; column <= d.info().columns; ++column) {
      if (!(d.cell(row, column) == Cell{})) last = column;
    }
    if (last == 0) continue;
    std::string text, colours;
    for (int column = 1; column <= last; ++column) {
      const Cell c = d.cell(row, column);
      text += static_cast<char>(c.code);
      colours += c == Cell{} ? '.' : "0123456789ABCDEF"[c.colour & 0xF];
    }
    char number[16];
    std::snprintf(number, sizeof number, "%2d|", row);
    out += number + Cp437ToUtf8(text) + "|\n  |" + colours + "|\n";
  }
  return out;
}

// The part of a ScreenDump for rows 1 to `last_row`.
inline std::string DumpRowsUpTo(const std::string& dump, int last_row) {
  std::istringstream in(dump);
  std::string out, text, colours;
  while (std::getline(in, text) && std::getline(in, colours)) {
    if (std::stoi(text.substr(0, 2)) > last_row) break;
    out += text + "\n" + colours + "\n";
  }
  return out;
}

// How a fixture is renewed, said wherever one differs.
inline constexpr const char* kRenewal =
    "\nif the change is meant, renew the fixture: run the test again with OSB_UPDATE_FIXTURES=1, "
    "and read the file it writes before committing it";

// `actual` against tests/fixtures/`name`, line by line; with OSB_UPDATE_FIXTURES=1 it writes
// the fixture instead.
inline ::testing::AssertionResult MatchesFixture(std::string_view name, const std::string& actual) {
  const std::string path = std::string(OSB_FIXTURES) + "/" + std::string(name);
  if (const char* update = std::getenv("OSB_UPDATE_FIXTURES"); update && *update == '1') {
    std::ofstream(path, std::ios::binary) << actual;
    return ::testing::AssertionSuccess() << "wrote " << path;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return ::testing::AssertionFailure()
           << path << " is missing: run the test with OSB_UPDATE_FIXTURES=1 and read it";
  }
  std::stringstream expected_text;
  expected_text << in.rdbuf();
  const std::string expected = expected_text.str();
  if (expected == actual) return ::testing::AssertionSuccess();
  std::istringstream want(expected), got(actual);
  std::string w, g;
  for (int line = 1;; ++line) {
    const bool more_w = static_cast<bool>(std::getline(want, w));
    const bool more_g = static_cast<bool>(std::getline(got, g));
    if (!more_w && !more_g) break;
    if (more_w != more_g || w != g) {
      return ::testing::AssertionFailure()
             << name << " differs at line " << line << ":\n  fixture: " << (more_w ? w : "(end)")
             << "\n  now:     " << (more_g ? g : "(end)") << "\nthe whole run gave:\n"
             << actual << kRenewal;
    }
  }
  return ::testing::AssertionFailure() << name << " differs in its line ends" << kRenewal;
}

}  // namespace osb
