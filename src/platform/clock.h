// Emulated time, and the two clocks the show reads from it: the BIOS tick count and the
// time of day. Also the vertical retrace of the display.
//
// The BIOS timer (8253 channel 0, divisor 65,536 at 1,193,182 Hz) raises IRQ 0 about 18.2
// times a second; the BIOS counts those ticks in the data area since midnight:
//
//   0040:006C  dword  ticks since midnight   0 .. 1,573,039, then back to 0 (and the
//                                            midnight flag at 0040:0070 is set)
//   0040:006C  byte   BiosTickByte           low byte of that count, wraps 255 -> 0
//
// DOS derives the time of day from the tick count (INT 21h/2Ch): hours, minutes, seconds and
// hundredths, so ClockSeconds changes once per tick and falls to 0 at midnight.
#pragma once

#include <cstdint>

namespace osb {

inline constexpr int64_t kMicrosPerSecond = 1'000'000;
inline constexpr int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;
inline constexpr int64_t kPitHz = 1'193'182;
inline constexpr int64_t kPitDivisor = 65'536;
inline constexpr int64_t kTicksPerDay = 1'573'040;  // the BIOS's midnight rollover

// The host's local time of day now, in microseconds since midnight: the power-on time of a
// run paced in real time.
int64_t HostTimeOfDayUs();

class Clock {
 public:
  // `power_on_us`: the time of day at power-on, in microseconds since midnight.
  explicit Clock(int64_t power_on_us = 12 * 3600 * kMicrosPerSecond);

  int64_t now() const { return now_us_; }  // microseconds since power-on
  void Advance(int64_t us) { now_us_ += us; }
  void AdvanceTo(int64_t t) {
    if (t > now_us_) now_us_ = t;
  }

  // The tick count now (0 .. kTicksPerDay - 1); the polling loops of the show read it very often,
  // so it is kept between tick edges.
  int64_t Ticks() const {
    if (now_us_ < cached_from_ || now_us_ >= cached_until_) Recache();
    return cached_ticks_;
  }
  // The emulated time of the first tick edge after `t`.
  int64_t NextTickEdgeAfter(int64_t t) const;

  uint8_t TickByte() const { return static_cast<uint8_t>(Ticks() & 0xFF); }
  // Seconds since midnight as DOS reports them from the tick count, single precision.
  float Seconds() const {
    Ticks();
    return cached_seconds_;
  }
  static float SecondsForTicks(int64_t ticks);
  // The reading the rollover would give had it not fallen to 0: the length of this clock's
  // day, a little short of 86,400 s since the BIOS day is 1,573,040 whole ticks.
  static float DaySeconds() { return SecondsForTicks(kTicksPerDay); }

 private:
  void Recache() const;

  int64_t start_ticks_;  // the count at power-on
  int64_t phase_us_;     // how far into its tick the power-on fell
  int64_t now_us_ = 0;
  mutable int64_t cached_ticks_ = 0;
  mutable float cached_seconds_ = 0;
  mutable int64_t cached_from_ = 0;
  mutable int64_t cached_until_ = 0;  // empty: the first read fills it
};

}  // namespace osb
