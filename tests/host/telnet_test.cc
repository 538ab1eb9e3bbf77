/*
 * Checks the Telnet layer in both directions. Received bytes go through a TelnetFilter, which
 * separates the caller's data from commands, collects the replies due and keeps the reported
 * window size; the static Greeting and Escape make what is sent. The filter keeps its state
 * between Receive calls, so a command may be split across them.
 */
#include "host/door/telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace osb {
namespace {

// Builds the string byte by byte, so that it can hold zeros and 255.
std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

constexpr int IAC = 255, WILL = 251, WONT = 252, DO = 253, DONT = 254, SB = 250, SE = 240;

TEST(TelnetFilterTest, DataCommandsAndLineEnds) {
  struct Case {
    std::string in, data, reply;
  } cases[] = {
      {"abc", "abc", ""},
      {Bytes({'a', IAC, IAC, 'b'}), Bytes({'a', 255, 'b'}), ""},
      {Bytes({'\r', 0, 'x'}), "\rx", ""},
      {Bytes({'\r', '\n', 'x'}), "\rx", ""},
      {Bytes({'\r', '\r', '\n'}), "\r\r", ""},
      {Bytes({'\r', 'y'}), "\ry", ""},
      {Bytes({IAC, 241, 'a', IAC, 249}), "a", ""},                      // NOP, GA
      {Bytes({IAC, DO, 1, IAC, DO, 3}), "", ""},                        // agrees to what we offered
      {Bytes({IAC, DO, 24, IAC, DO, 24}), "", Bytes({IAC, WONT, 24})},  // answered once
      {Bytes({IAC, WILL, 31}), "", ""},                                 // NAWS: what we asked
      {Bytes({IAC, WILL, 34}), "", Bytes({IAC, DONT, 34})},             // LINEMODE refused
      {Bytes({IAC, DONT, 1, IAC, WONT, 31, 'k'}), "k", ""},             // refusals: carry on
      {Bytes({IAC, SB, 24, 1, IAC, SE, 'z'}), "z", ""},                 // unknown subnegotiation
      {Bytes({IAC, SB, 24, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, IAC, SE, 'z'}), "z", ""},
  };
  // A new filter for each case, since it remembers which options it has answered.
  for (const Case& c : cases) {
    TelnetFilter filter;
    std::string data, reply;
    filter.Receive(c.in, data, reply);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(reply, c.reply);
  }
}

TEST(TelnetFilterTest, WindowSizeArrivesSplitAnywhere) {
  // Sizes are two bytes, high first: 0, 132 is 132 columns. The 255 rows need a doubled IAC, which
  // must count as one byte and not end the report.
  const std::string stream = Bytes({'a', IAC, SB, 31, 0, 132, 0, IAC, IAC, IAC, SE, 'b'});
  // Both end cuts are included, so one of the pieces may be empty.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    TelnetFilter filter;
    std::string data, reply;
    filter.Receive(stream.substr(0, cut), data, reply);
    filter.Receive(stream.substr(cut), data, reply);
    EXPECT_EQ(data, "ab");
    EXPECT_EQ(filter.columns(), 132);
    EXPECT_EQ(filter.rows(), 255);
    EXPECT_EQ(filter.window_reports(), 1u);
  }
}

TEST(TelnetFilterTest, GreetingAndEscapedOutput) {
  // These offers of 1 and 3 and the request for 31 are why the agreeing answers above get no
  // reply.
  EXPECT_EQ(TelnetFilter::Greeting(), Bytes({IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 31}));
  std::string out;
  TelnetFilter::Escape(Bytes({'x', 255, 255, 'y'}), out);
  EXPECT_EQ(out, Bytes({'x', 255, 255, 255, 255, 'y'}));
}

}  // namespace
}  // namespace osb
