// Code page 437: the 256 codes of the PC's character ROM and their Unicode equivalents.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace osb {

// The Unicode code point each CP437 byte shows as (0x00 maps to U+0000, 0x01 to U+263A, ...,
// 0x7F to U+2302): the graphic reading, as the screen displays it, not the control reading.
char32_t Cp437ToUnicode(uint8_t code);

// The CP437 string turned into UTF-8, each byte by Cp437ToUnicode.
std::string Cp437ToUtf8(std::string_view cp437);

}  // namespace osb
