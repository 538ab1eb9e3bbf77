// The telnet layer of a caller's raw connection, as a door sees it when the board hands over
// the socket itself.
//
//   IAC (255) starts a command:   IAC IAC        a data byte 255
//                                 IAC WILL/WONT/DO/DONT opt   negotiation (251/252/253/254)
//                                 IAC SB opt ... IAC SE       subnegotiation (250 ... 240)
//                                 IAC other                   a one-byte command, ignored
//   CR NUL and CR LF are one Enter (CR); a lone CR is Enter too.
//   NAWS (option 31) reports the caller's window as SB 31 w-hi w-lo h-hi h-lo.
//
// The door asks for character mode: it will echo (so the client stops its local echo), it will
// suppress go-ahead, and it asks the client to tell its window size. A client that refuses
// any of these is served all the same.
//
// Asked to find out the caller's character set, it also asks for the terminal type (TTYPE,
// option 24: SB 24 SEND, answered SB 24 IS name) and offers CHARSET (option 42, RFC 2066): a
// client that agrees (DO 42) is sent SB 42 REQUEST ";UTF-8;IBM437" and answers SB 42 ACCEPTED
// name or SB 42 REJECTED. A client that offers CHARSET itself (WILL 42) is told DO; its own
// REQUEST is answered ACCEPTED with UTF-8 or IBM437 where it lists one (UTF-8 first), else
// REJECTED.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace osb {

class TelnetFilter {
 public:
  static constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                           kSe = 240;
  static constexpr uint8_t kEcho = 1, kSuppressGoAhead = 3, kTerminalType = 24, kNaws = 31,
                           kCharset = 42;

  // What a caller's character set is, as far as the CHARSET option tells it.
  enum class CharsetAnswer : uint8_t {
    kNone,     // nothing yet: not offered, or no answer
    kPending,  // the client agreed to the option; its answer to our request is to come
    kUtf8,     // the client accepted UTF-8
    kCp437,    // the client accepted IBM437 (or CP437)
    kRefused,  // the client refused the option, or rejected our request
  };

  explicit TelnetFilter(bool ask_charset = false) : ask_charset_(ask_charset) {}

  // What the door sends first: IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD, IAC DO NAWS; asking
  // for the character set, IAC DO TTYPE and IAC WILL CHARSET as well.
  static std::string Greeting(bool ask_charset = false);

  // Feeds bytes from the caller. The caller's data bytes are appended to `data`, answers to
  // the client's requests to `reply`. Bytes may arrive split anywhere. Linear in the input;
  // subnegotiations longer than any we read are cut off, never stored whole.
  void Receive(std::string_view in, std::string& data, std::string& reply);

  // Outgoing data with every 255 doubled, as the protocol needs.
  static void Escape(std::string_view in, std::string& out);

  // The caller's window as NAWS last reported it; 0 x 0 until it has.
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // Counts NAWS reports, so a host can tell a resize.
  uint64_t window_reports() const { return window_reports_; }
  // The terminal type TTYPE last reported, as sent (printable ASCII only, at most
  // kLongestName); empty until it has.
  const std::string& terminal_type() const { return terminal_type_; }
  CharsetAnswer charset_answer() const { return charset_answer_; }

  // The longest terminal type or character set name read; the rest is cut off.
  static constexpr size_t kLongestName = 40;

 private:
  enum class State : uint8_t { kData, kCr, kIac, kOption, kSub, kSubIac };
  void Negotiate(uint8_t verb, uint8_t option, std::string& reply);
  void EndSubnegotiation(std::string& reply);
  void AnswerCharsetRequest(std::string_view list, std::string& reply);

  const bool ask_charset_;
  State state_ = State::kData;
  uint8_t verb_ = 0;
  // The start of a subnegotiation: its option and what NAWS, TTYPE and CHARSET need.
  uint8_t sub_[2 + 4 * kLongestName] = {};
  size_t sub_length_ = 0;
  std::string terminal_type_;
  CharsetAnswer charset_answer_ = CharsetAnswer::kNone;
  bool charset_requested_ = false;  // our REQUEST went out
  bool refused_do_[256] = {};       // options we said WONT to, so each is answered once
  bool refused_will_[256] = {};     // options we said DONT to
  int columns_ = 0;
  int rows_ = 0;
  uint64_t window_reports_ = 0;
};

}  // namespace osb
