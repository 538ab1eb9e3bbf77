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

// One decoder for all UTF-8 we read (typed keys, window text): RFC 3629's forms only.
TEST(Cp437Test, Utf8IsDecodedByRfc3629sRulesOnly) {
  using K = Utf8Step;
  struct Case {
    const char* bytes;
    Utf8Step::Kind kind;
    char32_t code_point;
    size_t length;
  };
  const Case cases[] = {
      {"A", K::kChar, U'A', 1},
      {"\xC3\xA9", K::kChar, U'\u00E9', 2},
      {"\xE2\x96\x93", K::kChar, U'\u2593', 3},
      {"\xF0\x9F\x98\x80", K::kChar, U'\U0001F600', 4},
      {"\xF4\x8F\xBF\xBF", K::kChar, U'\U0010FFFF', 4},
      {"\xC0\x80", K::kMalformed, 0, 1},  // overlong forms
      {"\xC1\xBF", K::kMalformed, 0, 1},
      {"\xE0\x80\x80", K::kMalformed, 0, 1},
      {"\xF0\x80\x80\x80", K::kMalformed, 0, 1},
      {"\xED\xA0\x80", K::kMalformed, 0, 1},      // a surrogate
      {"\xF4\x90\x80\x80", K::kMalformed, 0, 1},  // past U+10FFFF
      {"\xF5\x80\x80\x80", K::kMalformed, 0, 1},
      {"\x80", K::kMalformed, 0, 1},  // a continuation byte alone
      {"\xE2\x96"
       "A",
       K::kMalformed, 0, 2},               // broken after its second byte
      {"\xE2\x96", K::kIncomplete, 0, 2},  // more may finish it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    const Utf8Step step = DecodeUtf8(c.bytes);
    EXPECT_EQ(step.kind, c.kind);
    EXPECT_EQ(step.length, c.length);
    EXPECT_EQ(step.code_point, c.code_point);
  }
  // Text read on: a bad sequence is one U+FFFD, and what follows still decodes.
  const std::string text = "a\xE0\x80\xC3\xA9";
  std::u32string read;
  for (size_t at = 0; at < text.size();) read += NextCodePoint(text, at);
  EXPECT_EQ(read, U"a\uFFFD\uFFFD\u00E9");
}

}  // namespace
}  // namespace osb
