// A VGM 1.51 log of the OPL2 (YM3812) register writes, as chip players and archives expect it.
//
// Layout: a 0x80-byte header ("Vgm ", EOF offset, version 1.51, GD3 offset, total samples,
// data offset, the YM3812 clock at 0x50), the command stream (0x5A reg value for each
// write; 0x61 nnnn, 0x62, 0x63 and 0x70-0x7F waits in 44,100 Hz samples; 0x66 at the end), then
// a GD3 tag with UTF-16LE strings.
//
// A write at t microseconds lands at sample floor(t * 44100 / 1e6), computed from the absolute
// time of each write, so the waits never drift however many there are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/opl_write.h"

namespace osb {

// The GD3 tag's English fields (ASCII); the Japanese fields are left empty.
struct VgmTags {
  std::string track;
  std::string game;
  std::string system;
  std::string author;
  std::string date;
  std::string converter;
  std::string notes;
};

class VgmLog {
 public:
  static constexpr int64_t kSampleRate = 44'100;
  static constexpr uint32_t kHeaderSize = 0x80;

  // floor(t_us * 44100 / 1e6), exact for any non-negative time of a run.
  static int64_t SamplePosition(int64_t t_us);

  // Appends one write; its time must not be before the previous write's (an earlier one is
  // placed at the current position).
  void Add(const OplRegisterWrite& w);

  // The whole file for a run that ends at `end_us` (the final wait reaches its sample).
  std::vector<uint8_t> Finish(int64_t end_us, const VgmTags& tags) const;

 private:
  void Wait(int64_t samples);

  std::vector<uint8_t> data_;  // the command stream so far, without the end marker
  int64_t position_ = 0;       // samples waited so far
};

}  // namespace osb
