#include "host/door/telnet.h"

#include <algorithm>

namespace osb {

namespace {

constexpr uint8_t kIs = 0, kSend = 1;                          // TTYPE
constexpr uint8_t kRequest = 1, kAccepted = 2, kRejected = 3;  // CHARSET

void Command(std::string& out, uint8_t verb, uint8_t option) {
  out.push_back(static_cast<char>(TelnetFilter::kIac));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}

// IAC SB option body IAC SE (the body holds no 255).
void Subnegotiation(std::string& out, uint8_t option, std::string_view body) {
  Command(out, TelnetFilter::kSb, option);
  out += body;
  out.push_back(static_cast<char>(TelnetFilter::kIac));
  out.push_back(static_cast<char>(TelnetFilter::kSe));
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool IsUtf8Name(std::string_view name) { return SameName(name, "UTF-8") || SameName(name, "UTF8"); }
bool IsCp437Name(std::string_view name) {
  return SameName(name, "IBM437") || SameName(name, "CP437") || SameName(name, "IBM-437");
}

}  // namespace

std::string TelnetFilter::Greeting(bool ask_charset) {
  std::string out;
  Command(out, kWill, kEcho);
  Command(out, kWill, kSuppressGoAhead);
  Command(out, kDo, kNaws);
  if (ask_charset) {
    Command(out, kDo, kTerminalType);
    Command(out, kWill, kCharset);
  }
  return out;
}

void TelnetFilter::Escape(std::string_view in, std::string& out) {
  for (char c : in) {
    out.push_back(c);
    if (static_cast<uint8_t>(c) == kIac) out.push_back(c);
  }
}

void TelnetFilter::Negotiate(uint8_t verb, uint8_t option, std::string& reply) {
  auto send = [&](uint8_t answer) {
    reply.push_back(static_cast<char>(kIac));
    reply.push_back(static_cast<char>(answer));
    reply.push_back(static_cast<char>(option));
  };
  switch (verb) {
    case kDo:  // the client asks us to use an option
      if (option == kEcho || option == kSuppressGoAhead) return;  // what we offered
      if (option == kCharset && ask_charset_) {
        // Agreed to what we offered: our request, once.
        if (charset_requested_) return;
        charset_requested_ = true;
        if (charset_answer_ == CharsetAnswer::kNone) charset_answer_ = CharsetAnswer::kPending;
        Subnegotiation(reply, kCharset,
                       std::string(1, static_cast<char>(kRequest)) + ";UTF-8;IBM437");
        return;
      }
      if (!refused_do_[option]) send(kWont);
      refused_do_[option] = true;
      return;
    case kWill:                     // the client offers an option
      if (option == kNaws) return;  // the answer to our DO
      if (option == kTerminalType && ask_charset_) {
        // The answer to our DO: asked for the type, once.
        if (!refused_will_[option]) {
          Subnegotiation(reply, kTerminalType, std::string(1, static_cast<char>(kSend)));
        }
        refused_will_[option] = true;
        return;
      }
      if (option == kCharset && ask_charset_) {
        // Its offer to send a request of its own: taken, once (our own WILL may cross it).
        if (!refused_will_[option]) send(kDo);
        refused_will_[option] = true;
        return;
      }
      if (!refused_will_[option]) send(kDont);
      refused_will_[option] = true;
      return;
    default:  // DONT / WONT: the client refuses; nothing to answer, we carry on without it
      if (option == kCharset && ask_charset_ && verb == kDont &&
          (charset_answer_ == CharsetAnswer::kNone || charset_answer_ == CharsetAnswer::kPending)) {
        charset_answer_ = CharsetAnswer::kRefused;
      }
      return;
  }
}

void TelnetFilter::AnswerCharsetRequest(std::string_view list, std::string& reply) {
  // The list's first byte is its separator; a "[TTABLE ]" version prefix is not offered here.
  std::string_view chosen;
  if (!list.empty()) {
    const char separator = list[0];
    list.remove_prefix(1);
    for (size_t start = 0; start <= list.size();) {
      const size_t end = std::min(list.find(separator, start), list.size());
      const std::string_view name = list.substr(start, end - start);
      if (IsUtf8Name(name) || (chosen.empty() && IsCp437Name(name))) chosen = name;
      if (IsUtf8Name(name)) break;
      start = end + 1;
    }
  }
  if (chosen.empty()) {
    Subnegotiation(reply, kCharset, std::string(1, static_cast<char>(kRejected)));
    return;
  }
  // Built by appending: GCC 12 at -O3 takes string + string here for an overlapping copy.
  std::string accepted(1, static_cast<char>(kAccepted));
  accepted.append(chosen);
  Subnegotiation(reply, kCharset, accepted);
  charset_answer_ = IsUtf8Name(chosen) ? CharsetAnswer::kUtf8 : CharsetAnswer::kCp437;
}

void TelnetFilter::EndSubnegotiation(std::string& reply) {
  const std::string_view body(reinterpret_cast<const char*>(sub_ + 1),
                              sub_length_ > 0 ? sub_length_ - 1 : 0);
  if (sub_length_ >= 5 && sub_[0] == kNaws) {
    columns_ = sub_[1] << 8 | sub_[2];
    rows_ = sub_[3] << 8 | sub_[4];
    ++window_reports_;
  } else if (ask_charset_ && sub_length_ >= 2 && sub_[0] == kTerminalType && sub_[1] == kIs) {
    terminal_type_.clear();
    for (const char c : body.substr(1, kLongestName)) {
      if (c >= ' ' && c <= '~') terminal_type_ += c;
    }
  } else if (ask_charset_ && sub_length_ >= 2 && sub_[0] == kCharset) {
    const std::string_view name = body.substr(1);
    switch (sub_[1]) {
      case kAccepted:
        if (!charset_requested_) break;  // no answer to anything we asked
        charset_answer_ = IsUtf8Name(name)    ? CharsetAnswer::kUtf8
                          : IsCp437Name(name) ? CharsetAnswer::kCp437
                                              : CharsetAnswer::kRefused;
        break;
      case kRejected:
        if (charset_requested_) charset_answer_ = CharsetAnswer::kRefused;
        break;
      case kRequest:
        AnswerCharsetRequest(name, reply);
        break;
      default:
        break;  // translation tables: not offered, not taken
    }
  }
  sub_length_ = 0;
}

void TelnetFilter::Receive(std::string_view in, std::string& data, std::string& reply) {
  for (char ch : in) {
    const auto b = static_cast<uint8_t>(ch);
    switch (state_) {
      case State::kCr:
        state_ = State::kData;
        if (b == 0 || b == '\n') continue;  // CR NUL and CR LF: the Enter already given
        [[fallthrough]];
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else if (b == '\r') {
          data.push_back('\r');
          state_ = State::kCr;
        } else {
          data.push_back(ch);
        }
        continue;
      case State::kIac:
        if (b == kIac) {
          data.push_back(ch);
          state_ = State::kData;
        } else if (b >= kWill && b <= kDont) {
          verb_ = b;
          state_ = State::kOption;
        } else if (b == kSb) {
          sub_length_ = 0;
          state_ = State::kSub;
        } else {
          state_ = State::kData;  // NOP, GA, AYT...: nothing a door acts on
        }
        continue;
      case State::kOption:
        Negotiate(verb_, b, reply);
        state_ = State::kData;
        continue;
      case State::kSub:
        if (b == kIac) {
          state_ = State::kSubIac;
        } else if (sub_length_ < sizeof sub_) {
          sub_[sub_length_++] = b;
        }
        continue;
      case State::kSubIac:
        if (b == kSe) {
          EndSubnegotiation(reply);
          state_ = State::kData;
        } else {
          // IAC IAC inside is a data byte 255; anything else is a broken subnegotiation that
          // we keep reading until its end.
          if (b == kIac && sub_length_ < sizeof sub_) sub_[sub_length_++] = b;
          state_ = State::kSub;
        }
        continue;
    }
  }
}

}  // namespace osb
