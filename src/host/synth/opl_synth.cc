#include "host/synth/opl_synth.h"

#include <adplug/emuopl.h>
#include <adplug/kemuopl.h>
#include <adplug/wemuopl.h>

#include <algorithm>
#include <atomic>
#include <utility>
extern "C" {
#include <adplug/nukedopl.h>
}

namespace osb {

struct OplSynth::Chip {
  // gain_q12 brings the core's output to the common level (4096 = unity).
  explicit Chip(int gain) : gain_q12(gain) {}
  virtual ~Chip() = default;
  virtual void Write(int reg, int value) = 0;
  // Fills n mono samples, n <= kMaxChunk.
  virtual void Generate(int16_t* mono, int n) = 0;

  static constexpr int kMaxChunk = 512;
  const int gain_q12;
};

namespace {

constexpr int kUnity = 4096;

// Nuked is driven through its C interface rather than AdPlug's CNemuopl
// wrapper: the wrapper queues writes and spaces them two chip samples apart,
// which would smear a burst of writes over milliseconds and move every
// write off its time stamp.
class NukedChip final : public OplSynth::Chip {
 public:
  explicit NukedChip(int rate) : Chip(kUnity), chip_(std::make_unique<opl3_chip>()) {
    OPL3_Reset(chip_.get(), static_cast<Bit32u>(rate));
    OPL3_WriteReg(chip_.get(), 0x105, 0x00);  // OPL3 mode off: behave as an OPL2
  }
  void Write(int reg, int value) override {
    // Bank 0 only, so nothing the program writes can switch OPL3 mode on.
    OPL3_WriteReg(chip_.get(), static_cast<Bit16u>(reg & 0xFF), static_cast<Bit8u>(value));
  }
  void Generate(int16_t* mono, int n) override {
    OPL3_GenerateStream(chip_.get(), stereo_.data(), static_cast<Bit32u>(n));
    // In OPL2 mode both sides carry every channel, but the core computes the
    // right side about one sample later; the left side is the true mono.
    for (int i = 0; i < n; ++i) mono[i] = stereo_[2 * i];
  }

 private:
  std::unique_ptr<opl3_chip> chip_;
  std::array<Bit16s, 2 * kMaxChunk> stereo_{};
};

// AdPlug's Copl cores, created mono and 16-bit.
class CoplChip : public OplSynth::Chip {
 public:
  CoplChip(std::unique_ptr<Copl> opl, int gain) : Chip(gain), opl_(std::move(opl)) {}
  void Write(int reg, int value) override { opl_->write(reg & 0xFF, value); }
  void Generate(int16_t* mono, int n) override { opl_->update(mono, n); }

 private:
  std::unique_ptr<Copl> opl_;
};

std::atomic<bool> ken_alive{false};

class KenChip final : public CoplChip {
 public:
  // adlibemu doubles the level of the other cores.
  explicit KenChip(int rate)
      : CoplChip(std::make_unique<CKemuopl>(rate, true, false), kUnity / 2) {}
  ~KenChip() override { ken_alive = false; }
};

int16_t Scale(int16_t s, int gain_q12) {
  const int32_t v = (static_cast<int32_t>(s) * gain_q12) / kUnity;
  return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

}  // namespace

std::unique_ptr<OplSynth> OplSynth::Create(std::string_view emulator, int sample_rate) {
  if (sample_rate <= 0) return nullptr;
  std::unique_ptr<Chip> chip;
  if (emulator == "nuked") {
    chip = std::make_unique<NukedChip>(sample_rate);
  } else if (emulator == "mame") {
    auto opl = std::make_unique<CEmuopl>(sample_rate, true, false);
    opl->init();
    chip = std::make_unique<CoplChip>(std::move(opl), kUnity);
  } else if (emulator == "ken") {
    if (ken_alive.exchange(true)) return nullptr;
    chip = std::make_unique<KenChip>(sample_rate);
  } else if (emulator == "woody") {
    chip = std::make_unique<CoplChip>(std::make_unique<CWemuopl>(sample_rate, true, false), kUnity);
  } else {
    return nullptr;
  }
  return std::unique_ptr<OplSynth>(new OplSynth(std::move(chip), sample_rate));
}

OplSynth::OplSynth(std::unique_ptr<Chip> chip, int sample_rate)
    : chip_(std::move(chip)), sample_rate_(sample_rate) {}

OplSynth::~OplSynth() = default;

void OplSynth::RenderTo(int64_t end, std::vector<int16_t>& out) {
  while (true) {
    while (!queue_.empty() && queue_.front().sample <= rendered_) {
      Apply(queue_.front().reg, queue_.front().value);
      queue_.pop_front();
    }
    if (rendered_ >= end) return;
    int64_t stop = end;
    if (!queue_.empty()) stop = std::min(stop, queue_.front().sample);
    Render(stop - rendered_, out);
  }
}

void OplSynth::Apply(uint8_t reg, uint8_t value) {
  if (reg == opl2::kTest) {
    const bool was = opl2::field::kWaveSelectEnable.Decode(test_reg_);
    const bool now = opl2::field::kWaveSelectEnable.Decode(value);
    test_reg_ = value;
    chip_->Write(reg, value);
    // The YM3812 plays sines while the enable bit is off but keeps the
    // selects; OPL3 cores have no such gate, and MAME drops selects written
    // while it is off, so replay them through the gate here.
    if (was != now) {
      for (int i = 0; i < opl2::kWaveSelectCount; ++i) {
        chip_->Write(opl2::kWaveformSelect + i, now ? wave_regs_[i] : 0);
      }
    }
  } else if (opl2::IsWaveSelect(reg)) {
    wave_regs_[reg - opl2::kWaveformSelect] = value;
    chip_->Write(reg, opl2::field::kWaveSelectEnable.Decode(test_reg_) ? value : 0);
  } else {
    chip_->Write(reg, value);
  }
}

void OplSynth::Render(int64_t count, std::vector<int16_t>& out) {
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(count));
  int16_t* p = out.data() + start;
  for (int64_t left = count; left > 0;) {
    const int n = static_cast<int>(std::min<int64_t>(left, Chip::kMaxChunk));
    chip_->Generate(p, n);
    if (chip_->gain_q12 != kUnity) {
      for (int i = 0; i < n; ++i) p[i] = Scale(p[i], chip_->gain_q12);
    }
    p += n;
    left -= n;
  }
  rendered_ += count;
}

}  // namespace osb
