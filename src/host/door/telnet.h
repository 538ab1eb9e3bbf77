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
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace osb {

class TelnetFilter {
 public:
  static constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                           kSe = 240;
  static constexpr uint8_t kEcho = 1, kSuppressGoAhead = 3, kNaws = 31;

  // What the door sends first: IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD, IAC DO NAWS.
  static std::string Greeting();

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

 private:
  enum class State : uint8_t { kData, kCr, kIac, kOption, kSub, kSubIac };
  void Negotiate(uint8_t verb, uint8_t option, std::string& reply);
  void EndSubnegotiation();

  State state_ = State::kData;
  uint8_t verb_ = 0;
  uint8_t sub_[8] = {};  // the start of a subnegotiation: its option and what NAWS needs
  size_t sub_length_ = 0;
  bool refused_do_[256] = {};    // options we said WONT to, so each is answered once
  bool refused_will_[256] = {};  // options we said DONT to
  int columns_ = 0;
  int rows_ = 0;
  uint64_t window_reports_ = 0;
};

}  // namespace osb
