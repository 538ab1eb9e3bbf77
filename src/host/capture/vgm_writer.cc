/*
 * Turns timed OPL2 register writes into a complete VGM file in memory. Each write first advances
 * the stream to its own sample with wait commands, then appends a three-byte chip command; the
 * position reached is kept between calls, so writes must arrive in time order. Finishing works on
 * a copy of the stream, adds the last wait, end marker and tags, and fills in the header last
 * because it needs the final sizes.
 */
#include "host/capture/vgm_writer.h"

#include <algorithm>
#include <iterator>

#include "host/synth/sample_time.h"
#include "platform/opl2_registers.h"

namespace osb {

namespace {

constexpr uint8_t kCmdYm3812 = 0x5A;
constexpr uint8_t kCmdWait = 0x61;
constexpr uint8_t kCmdWait735 = 0x62;    // one 60 Hz frame
constexpr uint8_t kCmdWait882 = 0x63;    // one 50 Hz frame
constexpr uint8_t kCmdWaitShort = 0x70;  // 0x70 + n waits n + 1 samples, n 0..15
constexpr uint8_t kCmdEnd = 0x66;
constexpr uint32_t kVersion = 0x00000151;
constexpr uint32_t kGd3Version = 0x00000100;

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Append32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Zero or negative counts add nothing. Longer waits are split: 70000 samples become 61 FF FF, then
// 61 71 11 for the remaining 4465, low byte first.
void AppendWait(std::vector<uint8_t>& out, int64_t samples) {
  while (samples > 0) {
    if (samples <= 16) {
      out.push_back(static_cast<uint8_t>(kCmdWaitShort + samples - 1));
      return;
    }
    if (samples == 735 || samples == 882) {
      out.push_back(samples == 735 ? kCmdWait735 : kCmdWait882);
      return;
    }
    const int64_t chunk = std::min<int64_t>(samples, 0xFFFF);
    out.push_back(kCmdWait);
    out.push_back(static_cast<uint8_t>(chunk & 0xFF));
    out.push_back(static_cast<uint8_t>(chunk >> 8));
    samples -= chunk;
  }
}

// ASCII (the tags are ours) to UTF-16LE, with the terminating NUL.
void AppendUtf16(std::vector<uint8_t>& out, const std::string& s) {
  for (const char c : s) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(0);
}

}  // namespace

int64_t VgmLog::SamplePosition(int64_t t_us) { return SampleAt(t_us, kSampleRate); }

void VgmLog::Wait(int64_t samples) {
  AppendWait(data_, samples);
  position_ += samples;
}

void VgmLog::Add(const OplRegisterWrite& w) {
  const int64_t at = SamplePosition(w.time_us);
  // Writes that fall on the same sample get no wait between them.
  if (at > position_) Wait(at - position_);
  data_.push_back(kCmdYm3812);
  data_.push_back(w.reg);
  data_.push_back(w.value);
}

std::vector<uint8_t> VgmLog::Finish(int64_t end_us, const VgmTags& tags) const {
  // An end time before the last write must not shorten the total below the samples already waited.
  const int64_t total = std::max(position_, SamplePosition(end_us));
  // Zero filling leaves every header field not set below at 0, which for a chip clock means the
  // chip is absent.
  std::vector<uint8_t> out(kHeaderSize + data_.size(), 0);
  std::copy(data_.begin(), data_.end(), out.begin() + kHeaderSize);
  AppendWait(out, total - position_);
  out.push_back(kCmdEnd);

  const size_t gd3_at = out.size();
  // GD3 field order: track, game, system, author (each English then Japanese, the Japanese left
  // empty), date, converter, notes.
  std::vector<uint8_t> strings;
  const std::string empty;
  for (const std::string* s : {&tags.track, &empty, &tags.game, &empty, &tags.system, &empty,
                               &tags.author, &empty, &tags.date, &tags.converter, &tags.notes}) {
    AppendUtf16(strings, *s);
  }
  out.insert(out.end(), {'G', 'd', '3', ' '});
  Append32(out, kGd3Version);
  // The length counts only the string bytes, not the 12 bytes of tag head.
  Append32(out, static_cast<uint32_t>(strings.size()));
  out.insert(out.end(), strings.begin(), strings.end());

  out[0] = 'V';
  out[1] = 'g';
  out[2] = 'm';
  out[3] = ' ';
  // VGM offsets count from their own field, so the data offset at 0x34 holds 0x80 - 0x34 = 0x4C.
  Put32(out, 0x04, static_cast<uint32_t>(out.size() - 0x04));
  Put32(out, 0x08, kVersion);
  Put32(out, 0x14, static_cast<uint32_t>(gd3_at - 0x14));
  Put32(out, 0x18, static_cast<uint32_t>(total));
  Put32(out, 0x34, kHeaderSize - 0x34);
  Put32(out, 0x50, opl2::kChipClockHz);
  return out;
}

}  // namespace osb
