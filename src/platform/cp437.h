// Code page 437: the 256 codes of the PC's character ROM and their Unicode equivalents.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace osb {

// The Unicode code point each CP437 byte shows as (0x00 maps to U+0000, 0x01 to U+263A, ...,
// 0x7F to U+2302): the graphic reading, as the screen displays it, not the control reading.
char32_t Cp437ToUnicode(uint8_t code);

// The CP437 code for a Unicode code point, if the code page has one (control codes excluded):
// how text typed or received as Unicode reaches the PC.
std::optional<uint8_t> UnicodeToCp437(char32_t c);

// The same letter in the other case where the code page has both (ASCII letters, and the
// accented pairs such as 0x82 e-acute and 0x90 E-acute); any other code unchanged.
uint8_t Cp437OtherCase(uint8_t code);

// The ASCII character nearest to how a CP437 code looks, for a terminal that shows nothing
// else: accented letters as their letters, box drawing as + - | =, the shades and blocks as
// . : #, the symbols of the control codes as a look-alike; 0x00 and 0xFF as a blank.
char Cp437ToAscii(uint8_t code);

// Appends a code point of the Basic Multilingual Plane as UTF-8.
void AppendUtf8(char32_t cp, std::string& out);

// One UTF-8 sequence at the start of `bytes` (RFC 3629's rules: no overlong forms, no
// surrogates, nothing past U+10FFFF):
//   kChar        `code_point`, `length` bytes long
//   kMalformed   `length` bytes (at least 1) that no character starts with or is made of:
//                the lead and the continuation bytes that fit it, up to the first that does not
//   kIncomplete  a sequence the bytes end inside of; more may finish it
struct Utf8Step {
  enum Kind : uint8_t { kChar, kMalformed, kIncomplete };
  Kind kind = kMalformed;
  char32_t code_point = 0;
  size_t length = 1;
};
Utf8Step DecodeUtf8(std::string_view bytes);

// The next character of `utf8` at `at`, moving past it; U+FFFD for a malformed or unfinished
// sequence (which moves past what DecodeUtf8 says it spans).
char32_t NextCodePoint(std::string_view utf8, size_t& at);

// The CP437 string turned into UTF-8, each byte by Cp437ToUnicode.
std::string Cp437ToUtf8(std::string_view cp437);

}  // namespace osb
