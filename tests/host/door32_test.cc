/*
 * Checks how the text of a drop file becomes a DropFile, and what the error string says when it
 * cannot. The helper builds a full eleven-line text around the four fields the cases vary; most
 * tests pass it, whole or altered, to ParseDropFile. The last two give ReadDropFile paths instead,
 * and expect its message to say why the path could not be used.
 */
#include "host/door/door32.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "test_files.h"

namespace osb {
namespace {

// The varied fields are strings, not numbers, so that a case can put "7x" or nothing at all on a
// line.
std::string File(const char* type, const char* handle, const char* minutes, const char* emulation,
                 const char* eol = "\n") {
  std::string s;
  for (const char* line : {type, handle, "28800", "Orbital Starforge Beacon 1.0", "42",
                           "Ada Lovelace", "ada", "100", minutes, emulation, "3"}) {
    s += line;
    s += eol;
  }
  return s;
}

TEST(DropFileTest, GoodFilesGiveTheirFields) {
  // "\r\n" must count as one line end: taken as two, it would put an empty line where the handle
  // belongs.
  for (const char* eol : {"\n", "\r\n", "\r"}) {
    DropFile f;
    std::string error;
    ASSERT_TRUE(ParseDropFile(File("2", "7", "30", "1", eol), f, error)) << error;
    EXPECT_EQ(f.connection, DoorConnection::kTelnet);
    EXPECT_EQ(f.handle, 7);
    EXPECT_EQ(f.baud, 28800);
    EXPECT_EQ(f.board, "Orbital Starforge Beacon 1.0");
    EXPECT_EQ(f.real_name, "Ada Lovelace");
    EXPECT_EQ(f.alias, "ada");
    EXPECT_EQ(f.minutes_left, 30);
    EXPECT_EQ(f.emulation, DoorEmulation::kAnsi);
    EXPECT_EQ(f.node, 3);
  }
  // Without a final newline, and with lines after the eleventh.
  DropFile f;
  std::string error;
  std::string text = File("0", "0", "5", "0");
  EXPECT_TRUE(ParseDropFile(text.substr(0, text.size() - 1), f, error)) << error;
  EXPECT_TRUE(ParseDropFile(text + "extra\n", f, error)) << error;
  EXPECT_EQ(f.emulation, DoorEmulation::kAscii);
}

TEST(DropFileTest, BadFilesAreRefusedNamingTheLine) {
  // A final newline starts no further line, so "2\n7\n28800\n" counts as 3. A number must fill its
  // line ("7x" fails) and fit: 99999999999 is beyond a 32-bit int.
  struct Case {
    std::string text;
    const char* says;
  } cases[] = {
      {"", "0 lines"},
      {"2\n7\n28800\n", "3 lines"},
      {File("3", "7", "30", "1"), "line 1"},
      {File("two", "7", "30", "1"), "line 1"},
      {File("2", "-1", "30", "1"), "line 2"},
      {File("2", "7x", "30", "1"), "line 2"},
      {File("2", "", "30", "1"), "line 2"},
      {File("2", "99999999999", "30", "1"), "line 2"},
      {File("2", "7", "-5", "1"), "line 9"},
      {File("2", "7", "30", "5"), "line 10"},
  };
  for (const Case& c : cases) {
    DropFile f;
    std::string error;
    EXPECT_FALSE(ParseDropFile(c.text, f, error)) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// A hostile drop file must not act on the operator's terminal through the door's message, and
// an odd one is said for what it is.
TEST(DropFileTest, WhatTheFileSaysIsShownEscaped) {
  DropFile f;
  std::string error;
  // The first sequence sets a terminal's title, the second clears its screen.
  EXPECT_FALSE(ParseDropFile(File("\x1b]0;owned\x07\x1b[2J", "7", "30", "1"), f, error));
  EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
  EXPECT_EQ(error.find('\x07'), std::string::npos) << error;
  EXPECT_NE(error.find("\"\\x1b]0;owned\\x07\\x1b[2J\""), std::string::npos) << error;

  EXPECT_FALSE(ParseDropFile("\xEF\xBB\xBF" + File("2", "7", "30", "1"), f, error));
  EXPECT_NE(error.find("UTF-8 byte-order mark"), std::string::npos) << error;

  // The backslash is doubled too, so an escaped byte can't be confused with the same characters
  // typed in the file.
  EXPECT_EQ(Printable("a\\b\xff\x9b"), "a\\\\b\\xff\\x9b");
}

// A FIFO would block the door's open for ever; a folder or a device is no drop file either.
TEST(DropFileTest, OnlyARegularFileIsRead) {
  TempDir dir("osb_drop");
  const std::string fifo = (dir.path() / "door32.sys").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Nothing writes to the FIFO and /dev/zero has no end, so a plain open and read would hang here,
  // not fail.
  for (const std::string& path : {fifo, dir.path().string(), std::string("/dev/zero")}) {
    DropFile f;
    std::string error;
    EXPECT_FALSE(ReadDropFile(path, f, error));
    EXPECT_NE(error.find(path + " is not a regular file"), std::string::npos) << error;
  }
}

TEST(DropFileTest, AMissingFileSaysWhy) {
  DropFile f;
  std::string error;
  EXPECT_FALSE(ReadDropFile("/nonexistent/door32.sys", f, error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

}  // namespace
}  // namespace osb
