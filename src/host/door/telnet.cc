#include "host/door/telnet.h"

namespace osb {

std::string TelnetFilter::Greeting() {
  return {static_cast<char>(kIac), static_cast<char>(kWill), static_cast<char>(kEcho),
          static_cast<char>(kIac), static_cast<char>(kWill), static_cast<char>(kSuppressGoAhead),
          static_cast<char>(kIac), static_cast<char>(kDo),   static_cast<char>(kNaws)};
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
      if (!refused_do_[option]) send(kWont);
      refused_do_[option] = true;
      return;
    case kWill:                     // the client offers an option
      if (option == kNaws) return;  // the answer to our DO
      if (!refused_will_[option]) send(kDont);
      refused_will_[option] = true;
      return;
    default:  // DONT / WONT: the client refuses; nothing to answer, we carry on without it
      return;
  }
}

void TelnetFilter::EndSubnegotiation() {
  if (sub_length_ >= 5 && sub_[0] == kNaws) {
    columns_ = sub_[1] << 8 | sub_[2];
    rows_ = sub_[3] << 8 | sub_[4];
    ++window_reports_;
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
          EndSubnegotiation();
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
