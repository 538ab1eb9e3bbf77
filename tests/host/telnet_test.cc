/*
 * Checks the Telnet filter that stands between a caller's line and the program's input. Raw bytes
 * go in through Receive, which strips commands and negotiation, appends what is left to one string
 * and puts any bytes owed to the client in another. The filter keeps state between calls, such as
 * half-read commands, options already answered, window size, terminal type and character set, so
 * each case starts with a new one. Greeting and Escape need no filter object: they build the
 * opening offers and prepare outgoing data.
 */
#include "host/door/telnet.h"

#include <gtest/gtest.h>

#include <string>

#include "telnet_bytes.h"
namespace osb {
namespace {

// Only the byte right after a CR can be swallowed, and only if it is NUL or LF. In CR CR LF the
// second CR is therefore kept and starts a pair of its own, which gives two CRs.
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
  for (const Case& c : cases) {
    TelnetFilter filter;
    std::string data, reply;
    filter.Receive(c.in, data, reply);
    EXPECT_EQ(data, c.data);
    // Compared even when empty, so a needless answer fails the case; answering an agreement again
    // could set both ends replying in a loop.
    EXPECT_EQ(reply, c.reply);
  }
}

TEST(TelnetFilterTest, WindowSizeArrivesSplitAnywhere) {
  // Width is 0 * 256 + 132 = 132. The height's low byte is 255, which has to be sent doubled, so
  // the first two of the three IACs are data and the third belongs to IAC SE.
  const std::string stream = Bytes({'a', IAC, SB, 31, 0, 132, 0, IAC, IAC, IAC, SE, 'b'});
  // Both ends are included, so one of the two pieces may be empty; the cuts between also fall
  // inside IAC pairs and between the two bytes of a number.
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

// Asked to find the caller's character set: TTYPE asked for and read, CHARSET offered, its
// request made once the client agrees and its answer read; a client's own request answered.
// Unasked, the two options are refused as any other.
TEST(TelnetFilterTest, TerminalTypeAndCharsetNegotiation) {
  using Answer = TelnetFilter::CharsetAnswer;
  // The first byte after the 1 sets the separator for the names, here a semicolon.
  const std::string request = Bytes({IAC, SB, CHARSET, 1}) + ";UTF-8;IBM437" + Bytes({IAC, SE});
  struct Case {
    const char* what;
    bool ask;
    std::string in, reply;
    Answer answer;
    std::string type;
  } cases[] = {
      {"TTYPE agreed: asked for, once", true, Bytes({IAC, WILL, TTYPE, IAC, WILL, TTYPE}),
       Bytes({IAC, SB, TTYPE, 1, IAC, SE}), Answer::kNone, ""},
      {"TTYPE told, odd bytes left out", true,
       Bytes({IAC, SB, TTYPE, 0, 'X', 'T', 1, 'E', 'R', 'M', IAC, SE}), "", Answer::kNone, "XTERM"},
      {"CHARSET agreed: our request, once", true, Bytes({IAC, DO, CHARSET, IAC, DO, CHARSET}),
       request, Answer::kPending, ""},
      {"UTF-8 accepted", true,
       Bytes({IAC, DO, CHARSET, IAC, SB, CHARSET, 2}) + "utf-8" + Bytes({IAC, SE}), request,
       Answer::kUtf8, ""},
      {"IBM437 accepted", true,
       Bytes({IAC, DO, CHARSET, IAC, SB, CHARSET, 2}) + "IBM437" + Bytes({IAC, SE}), request,
       Answer::kCp437, ""},
      {"rejected", true, Bytes({IAC, DO, CHARSET, IAC, SB, CHARSET, 3, IAC, SE}), request,
       Answer::kRefused, ""},
      {"CHARSET refused", true, Bytes({IAC, DONT, CHARSET}), "", Answer::kRefused, ""},
      {"an answer to nothing asked", true,
       Bytes({IAC, SB, CHARSET, 2}) + "UTF-8" + Bytes({IAC, SE}), "", Answer::kNone, ""},
      {"the client's request: UTF-8 taken first", true,
       Bytes({IAC, WILL, CHARSET, IAC, SB, CHARSET, 1}) + " CP437 UTF-8" + Bytes({IAC, SE}),
       Bytes({IAC, DO, CHARSET, IAC, SB, CHARSET, 2}) + "UTF-8" + Bytes({IAC, SE}), Answer::kUtf8,
       ""},
      {"the client's request: nothing we show", true,
       Bytes({IAC, SB, CHARSET, 1}) + ";KOI8-R" + Bytes({IAC, SE}),
       Bytes({IAC, SB, CHARSET, 3, IAC, SE}), Answer::kNone, ""},
      {"unasked: refused", false, Bytes({IAC, WILL, TTYPE, IAC, DO, CHARSET}),
       Bytes({IAC, DONT, TTYPE, IAC, WONT, CHARSET}), Answer::kNone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TelnetFilter filter(c.ask);
    std::string data, reply;
    filter.Receive(c.in, data, reply);
    EXPECT_EQ(data, "");
    EXPECT_EQ(reply, c.reply);
    // An acceptance counts only while a request is pending: the same kind of message gives kUtf8
    // after DO CHARSET, but leaves kNone without it.
    EXPECT_EQ(filter.charset_answer(), c.answer);
    EXPECT_EQ(filter.terminal_type(), c.type);
  }
  EXPECT_EQ(TelnetFilter::Greeting(true),
            TelnetFilter::Greeting() + Bytes({IAC, DO, TTYPE, IAC, WILL, CHARSET}));
}

TEST(TelnetFilterTest, GreetingAndEscapedOutput) {
  // These offers are why DO 1, DO 3 and WILL 31 get no reply in the first test.
  EXPECT_EQ(TelnetFilter::Greeting(), Bytes({IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 31}));
  std::string out;
  TelnetFilter::Escape(Bytes({'x', 255, 255, 'y'}), out);
  EXPECT_EQ(out, Bytes({'x', 255, 255, 255, 255, 'y'}));
}

}  // namespace
}  // namespace osb
