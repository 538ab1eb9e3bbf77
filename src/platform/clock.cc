#include "platform/clock.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace osb {

namespace {

__extension__ typedef __int128 Wide;  // us * PIT overflows 64 bits after 89 days

// Ticks elapsed since midnight of day 0 at `us` microseconds after that midnight.
int64_t TicksSinceDayZero(int64_t us) {
  // ticks = us * PIT / (divisor * 1e6), without overflow for centuries of uptime.
  const Wide num = static_cast<Wide>(us) * kPitHz;
  return static_cast<int64_t>(num / (static_cast<Wide>(kPitDivisor) * kMicrosPerSecond));
}

// The first microsecond at or after which `ticks` ticks have elapsed since midnight of day 0.
int64_t MicrosForTicks(int64_t ticks) {
  const Wide den = kPitHz;
  const Wide num = static_cast<Wide>(ticks) * kPitDivisor * kMicrosPerSecond;
  return static_cast<int64_t>((num + den - 1) / den);
}

}  // namespace

int64_t HostTimeOfDayUs() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const int64_t micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
      kMicrosPerSecond;
  return ((int64_t{local.tm_hour} * 60 + local.tm_min) * 60 + local.tm_sec) * kMicrosPerSecond +
         std::max<int64_t>(micros, 0);
}

Clock::Clock(int64_t power_on_us)
    : start_ticks_(TicksSinceDayZero(power_on_us) % kTicksPerDay),
      phase_us_(power_on_us - MicrosForTicks(TicksSinceDayZero(power_on_us))) {}

int64_t Clock::NextTickEdgeAfter(int64_t t) const {
  return MicrosForTicks(TicksSinceDayZero(t + phase_us_) + 1) - phase_us_;
}

// The tick counter runs from power-on: at power-on it holds what the BIOS read from the RTC,
// the tick count of the time of day; it then advances with the timer and, like the BIOS's,
// rolls over after kTicksPerDay ticks rather than at the wall clock's midnight.
void Clock::Recache() const {
  const int64_t elapsed = TicksSinceDayZero(now_us_ + phase_us_);
  cached_ticks_ = (start_ticks_ + elapsed) % kTicksPerDay;
  cached_from_ = MicrosForTicks(elapsed) - phase_us_;
  cached_until_ = MicrosForTicks(elapsed + 1) - phase_us_;
  cached_seconds_ = SecondsForTicks(cached_ticks_);
}

float Clock::SecondsForTicks(int64_t ticks) {
  // DOS: hundredths since midnight from the tick count, then split into h:m:s.cc.
  const int64_t hundredths = ticks * kPitDivisor * 100 / kPitHz;
  const int64_t hours = hundredths / 360'000;
  const int64_t minutes = hundredths / 6'000 % 60;
  const int64_t seconds = hundredths / 100 % 60;
  const int64_t cents = hundredths % 100;
  const float whole = static_cast<float>((hours * 60 + minutes) * 60 + seconds);
  return whole + static_cast<float>(cents) / 100.0f;
}

}  // namespace osb
