// What each service call costs in emulated time, in microseconds: a mid-90s PC (a 486DX2-66
// running compiled BASIC, a VGA card on the ISA bus). Every call of the show face charges its
// entry before it acts; this table is the only place such figures live.
#pragma once

#include <cstdint>

namespace osb {

struct ServiceCosts {
  int64_t port_write = 1;      // one OUT on the ISA bus
  int64_t clock_seconds = 5;   // DOS time-of-day call and the float arithmetic on it
  int64_t bios_tick_byte = 3;  // a PEEK of 0040:006C plus the loop around it
  int64_t randomize = 15;
  int64_t random = 8;
  int64_t set_cursor = 8;
  int64_t set_colour = 2;
  int64_t print_line = 20;           // the call, plus moving the cursor to the next row
  int64_t print_char_graphics = 40;  // a whole 8x14 or 8x16 cell through the planar VGA
  int64_t print_char_text = 4;       // one character and attribute word
  int64_t plot_pixel = 5;
  int64_t read_key = 6;  // a BIOS keyboard status check
  int64_t wait_key = 6;
  int64_t wait_retrace = 2;  // reading the input status port before the wait
  int64_t arm_esc_trap = 5;
  int64_t clear_graphics = 3'000;  // blanking 150 KB of planar video memory
  int64_t clear_text = 200;
  int64_t set_mode = 20'000;  // INT 10h mode set: registers, palette, clear
};

inline constexpr ServiceCosts kMid90sPc{};

}  // namespace osb
