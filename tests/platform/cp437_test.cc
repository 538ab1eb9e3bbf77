#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace osb {
namespace {

TEST(Cp437Test, UnicodeToCp437) {
  EXPECT_EQ(UnicodeToCp437(U'A'), 'A');
  EXPECT_EQ(UnicodeToCp437(U'\u00E9'), 0x82);          // é
  EXPECT_EQ(UnicodeToCp437(U'\u2593'), 0xB2);          // ▓
  EXPECT_EQ(UnicodeToCp437(U'\u00DF'), 0xE1);          // ß
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), std::nullopt);  // €
  EXPECT_EQ(UnicodeToCp437(U'\r'), std::nullopt);
  for (int c = 0x20; c < 0x100; ++c) {
    if (c == 0x7F) continue;
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(c))), c);
  }
}

// Every letter the code page has in both cases, and nothing else: in Unicode's Latin-1 and
// ASCII ranges the cases of a letter differ by 0x20.
TEST(Cp437Test, OtherCaseCoversEveryPairOfTheCodePage) {
  const auto is_letter = [](char32_t u) {
    return (u >= U'A' && u <= U'Z') || (u >= U'a' && u <= U'z') ||
           (u >= 0xC0 && u <= 0xFE && u != 0xD7 && u != 0xF7 && u != 0xDF);  // ß has no capital
  };
  for (int c = 0; c < 256; ++c) {
    const char32_t u = Cp437ToUnicode(static_cast<uint8_t>(c));
    const auto partner = is_letter(u) ? UnicodeToCp437(u ^ 0x20) : std::nullopt;
    EXPECT_EQ(Cp437OtherCase(static_cast<uint8_t>(c)), partner.value_or(c)) << c;
  }
}

}  // namespace
}  // namespace osb
